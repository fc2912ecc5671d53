// How an old user record becomes a user record.
#pragma once

#include "users/old_user_record.h"
#include "users/user_record.h"

namespace users {

// Every byte not carried over from `old` is zero, the characters of
// `UserText` beyond its length included; each stamp gets its time word first.
void BuildUserRecord(const OldUserRecord& old, UserRecord& user);

}  // namespace users
