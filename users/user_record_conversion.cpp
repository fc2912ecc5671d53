/*
 * Fills a new user record from an old one, field by field, on a target cleared first.
 */
#include "users/user_record_conversion.h"

#include <cstring>

#include "users/dos_stamp.h"
#include "users/old_value_text.h"
#include "utility/record_fields.h"

namespace users {

using namespace utility;

void BuildUserRecord(const OldUserRecord& old, UserRecord& user) {
  // UserByte2 and UserExtra are not set below and get their zeros here.
  std::memset(&user, 0, sizeof user);
  std::memcpy(user.UserId, old.OldUserId, sizeof user.UserId);
  user.UserValue = ValueOfOldValueText(old.OldValueText);
  // Date word 0x1234 and time word 0x5678 become the bytes 78 56 34 12.
  StoreDosStamp(user.UserStamp1, LoadWord(old.OldDate1), LoadWord(old.OldTime1));
  StoreDosStamp(user.UserStamp2, LoadWord(old.OldDate2), LoadWord(old.OldTime2));
  StoreDosStamp(user.UserStamp3, LoadWord(old.OldDate3), LoadWord(old.OldTime3));
  std::memcpy(user.UserWord1, old.OldWord1, sizeof user.UserWord1);
  std::memcpy(user.UserWord2, old.OldWord2, sizeof user.UserWord2);
  std::memcpy(user.UserWord3, old.OldWord3, sizeof user.UserWord3);
  StoreText(user.UserText, old.OldText + 1, old.OldText[0]);  // cut to 12
  user.UserByte1 = old.OldByte;
}

}  // namespace users
