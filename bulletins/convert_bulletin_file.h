// bullconv's work: the old bulletin file BBSBULL.BTR into a new station file
// BULLSTNS.BTR, one station record per old record.
#pragma once

namespace bulletins {

void ConvertBulletinFile();

}  // namespace bulletins
