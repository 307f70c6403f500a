// The enumerations of the desktop messenger client's command interface and
// the reply words they are read from (each table in its type's order).
#pragma once

#include <array>
#include <string>

namespace scriptlib {

// The order must match kSkypeUserStatusWords, because Index returns a table position that is cast
// to this type. An unknown word maps to usUnknown at 0.
enum TSkypeUserStatus { usUnknown, usOnline, usOffline, usAway, usNA, usDND, usInvisible, usLoggedOut, usSkypeMe };
enum TSkypeConnStatus { csOffline, csConnecting, csPausing, csOnline, csLoggedOut };
// Allowed compares these values by position (up to stMissedMessages, and stActiveChats to
// stBookmarkedChats). Inserting a value would shift those checks.
enum TSkypeSearchType {
  stUsers, stFriends, stCalls, stActiveCalls, stMissedCalls, stMessages, stMissedMessages, stChats, stActiveChats,
  stMissedChats, stRecentChats, stBookmarkedChats, stChatMsgs, stMissedChatMsgs
};
enum TSkypeUserProperty {
  upHandle, upFullname, upBirthday, upSex, upLanguage, upCountry, upProvince, upCity, upPhoneHome, upPhoneOffice,
  upPhoneMobile, upHomepage, upAbout, upHasCallEquipment, upBuddyStatus, upIsAuthorized, upIsBlocked, upDisplayname,
  upOnlineStatus, upLastOnlineTimeStamp
};
// Allowed reports JOIN_CONFERENCE (4), SEEN (13) and DTMF (14) under every version from 1 to 4.
enum TSkypeCallProperty {
  cpTimestamp, cpPartnerHandle, cpPartnerDispname, cpConfId, cpJoinConference, cpConfParticipant,
  cpConfParticipantsCount, cpType, cpStatus, cpFailureReason, cpSubject, cpPSTNNumber, cpDuration, cpSeen, cpDTMF,
  cpPSTNStatus
};
enum TSkypeMessageProperty {
  mpTimestamp, mpPartnerHandle, mpPartnerDispname, mpConfId, mpType, mpStatus, mpSeen, mpFailureReason, mpBody
};
enum TSkypeChatProperty {
  chName, chTimestamp, chAdder, chStatus, chPosters, chMembers, chTopic, chChatMessages, chActiveMembers,
  chFriendlyname
};
enum TSkypeChatMsgProperty {
  cmChatname, cmTimestamp, cmFromHandle, cmFromDispname, cmType, cmUsers, cmLeaveReason, cmBody, cmStatus, cmSeen
};
// Its table has one entry, so every privilege word, known or not, maps to spSkypeOut.
enum TSkypePrivilege { spSkypeOut };
enum TSkypeProfile { spfPSTNBalance, spfPSTNBalanceCurrency };

// Each array's size equals its enumeration's count, here usSkypeMe + 1 = 9.
inline constexpr std::array<const char*, 9> kSkypeUserStatusWords = {
    "UNKNOWN", "ONLINE", "OFFLINE", "AWAY", "NA", "DND", "INVISIBLE", "LOGGEDOUT", "SKYPEME"};
inline constexpr std::array<const char*, 5> kSkypeConnStatusWords = {"OFFLINE", "CONNECTING", "PAUSING", "ONLINE",
                                                                     "LOGGEDOUT"};
// "CHATMESSAGES" appears here at index 12 and in the chat-property table at index 7. The two are
// looked up separately.
inline constexpr std::array<const char*, 14> kSkypeSearchWords = {
    "USERS",       "FRIENDS",     "CALLS",           "ACTIVECALLS",  "MISSEDCALLS", "MESSAGES", "MISSEDMESSAGES",
    "CHATS",       "ACTIVECHATS", "MISSEDCHATS",     "RECENTCHATS",  "BOOKMARKEDCHATS", "CHATMESSAGES",
    "MISSEDCHATMESSAGES"};
inline constexpr std::array<const char*, 20> kSkypeUserPropertyWords = {
    "HANDLE",       "FULLNAME",     "BIRTHDAY", "SEX",     "LANGUAGE",         "COUNTRY",     "PROVINCE",
    "CITY",         "PHONE_HOME",   "PHONE_OFFICE", "PHONE_MOBILE", "HOMEPAGE", "ABOUT", "HASCALLEQUIPMENT",
    "BUDDYSTATUS",  "ISAUTHORIZED", "ISBLOCKED", "DISPLAYNAME", "ONLINESTATUS", "LASTONLINETIMESTAMP"};
inline constexpr std::array<const char*, 16> kSkypeCallPropertyWords = {
    "TIMESTAMP", "PARTNER_HANDLE", "PARTNER_DISPNAME", "CONF_ID", "JOIN_CONFERENCE", "CONF_PARTICIPANT",
    "CONF_PARTICIPANTS_COUNT", "TYPE", "STATUS", "FAILUREREASON", "SUBJECT", "PSTN_NUMBER", "DURATION", "SEEN",
    "DTMF", "PSTN_STATUS"};
inline constexpr std::array<const char*, 9> kSkypeMessagePropertyWords = {
    "TIMESTAMP", "PARTNER_HANDLE", "PARTNER_DISPNAME", "CONF_ID", "TYPE", "STATUS", "SEEN", "FAILUREREASON", "BODY"};
inline constexpr std::array<const char*, 10> kSkypeChatPropertyWords = {
    "NAME", "TIMESTAMP", "ADDER", "STATUS", "POSTERS", "MEMBERS", "TOPIC", "CHATMESSAGES", "ACTIVEMEMBERS",
    "FRIENDLYNAME"};
inline constexpr std::array<const char*, 10> kSkypeChatMsgPropertyWords = {
    "CHATNAME", "TIMESTAMP", "FROM_HANDLE", "FROM_DISPNAME", "TYPE", "USERS", "LEAVEREASON", "BODY", "STATUS",
    "SEEN"};
inline constexpr std::array<const char*, 1> kSkypePrivilegeWords = {"SKYPEOUT"};
// An unrecognized profile word maps to spfPSTNBalance, and Allowed accepts any profile only under
// protocol 4.
inline constexpr std::array<const char*, 2> kSkypeProfileWords = {"PSTN_BALANCE", "PSTN_BALANCE_CURRENCY"};

}  // namespace scriptlib
