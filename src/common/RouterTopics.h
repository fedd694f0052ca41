/*
 * Gathers the topic strings of network, login and note events as constexpr members of one struct;
 * each is a null-terminated char array whose size is fixed at compile time.
 */
#pragma once
// Topics of application events on the router: area, ".On", event name.

struct RouterTopics {
  static constexpr char kNetConnect[] = "net.OnConnect";
  static constexpr char kLoginTokenSuccess[] = "login.OnHttpGetTokenSuccess";
  static constexpr char kLoginSyncOver[] = "login.OnSyncOver";
  static constexpr char kNoteSectionOpen[] = "note.OnSectionOpen";
  static constexpr char kNoteSectionClose[] = "note.OnSectionClose";
  static constexpr char kNoteSectionContentChanged[] = "note.OnSectionContentChanged";
  static constexpr char kNoteDiskDataLoaded[] = "note.OnDiskDataLoaded";
  static constexpr char kNoteServiceLaunched[] = "note.OnNoteServiceLaunched";
};
