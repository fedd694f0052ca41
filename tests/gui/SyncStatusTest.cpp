// The status and the band of a WebDAV device as the shipped window scripts set them, state by state: the scripts
// run as shipped over a device that says it is remote and a WebDAV service whose answers each case sets, and the
// service's messages arrive as the program posts them.
#include <set>

#include "MainWindowFixture.h"
#include "ui/Label.h"

namespace guitest {
namespace {

// The window's device made to look remote, and a WebDAV service that answers from the table `fake`: the state of
// each note (`fake.state`, "same" by default), the server's time of its copy (`fake.time`), the held copy's text
// (`fake.held`), and the calls it was given in order (`fake.calls`). Copy notes cannot be written while
// `fake.noCopies` is set.
constexpr char kRemote[] = R"(
local real = device
remote = setmetatable({
  isLocal = function() return false end,
  syncRemoteJotletFiles = function() end,
  saveJotlet = function(_, path, text)
    if fake.noCopies and path:find('from the server', 1, true) then return false end
    fake.calls[#fake.calls + 1] = 'write ' .. path
    return real:saveJotlet(path, text)
  end,
}, {__index = function(_, method) return function(_, ...) return real[method](real, ...) end end})
fake = {state = {}, time = 1765631100, held = '', calls = {}}
local function call(what) return function(_, _, path) fake.calls[#fake.calls + 1] = what .. ' ' .. path end end
app = require('notes.app')
app.useDevice(remote)
sync = require('notes.sync')
sync.webdav = {
  queryRemoteModifyTime = function() return fake.time end,
  remoteState = function(_, _, path) return fake.state[path] or 'same' end,
  downloadFile = call('download'), holdServerCopy = call('hold'), addUploadFile = call('upload'),
  takeServerCopy = function(_, _, path) fake.calls[#fake.calls + 1] = 'take ' .. path return true end,
  heldCopyText = function() return fake.held end,
}
function message(topic, fields) sync.onMessage(topic, fields) end
function listed(success)
  sync.listings['.'] = os.time()
  message('Webdav_EventFolderUpdate', {resourcePath = 'http://dav/.', success = success, status = 0})
end
function listingFailed() listed(false) end
function conflict(path)
  message('Webdav_EventUploadComplete', {relativePath = path, success = false, status = 412, conflict = true})
end
function arrived(path, success, status)
  message('Webdav_EventDownloadComplete', {relativePath = path, success = success, status = status})
end
)";

struct StatusCase {
  const char* name;
  const char* steps;   // Lua run once the window shows "Plan" open
  const char* status;  // the status at the right of the toolbar
  const char* band;    // a part of the band's text
  const char* notInBand = nullptr;
};

class SyncStatusTest : public MainWindowTest {
 protected:
  // A fresh window over the notes "Plan" and "Other" (holding `other`), its device made remote; with `openPlan`
  // "Plan" is open (over the device itself: an editor takes the host's device).
  void OpenRemote(const std::string& other, bool openPlan = false) {
    StartOverIn("en_US.UTF-8");
    testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
    testsupport::WriteFile(root_ + "/Other.jotlet", other);
    Open();
    if (openPlan) {
      ASSERT_EQ(Run("require('notes.app').open('Plan.jotlet', 'Plan')"), "");
    }
    ASSERT_EQ(Run(kRemote), "");
  }
  std::string Status() {
    auto* status = dynamic_cast<ui::Label*>(window_->FindControl(std::string("status")));
    return status ? status->GetUTF8Text() : "(no status)";
  }
  std::string Band() {
    auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
    return notice && notice->IsVisible() ? notice->GetUTF8Text() : "";
  }
};

TEST_F(SyncStatusTest, TheStatusAndTheBandSayWhatIsTrueInEachState) {
  const StatusCase cases[] = {
      {"a newer copy that did not come while the server is away",
       "fake.state['Plan.jotlet'] = 'unknown' fake.time = fake.time + 60 "
       "listed(true) arrived('Plan.jotlet', false, 0) "
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = true, status = 201})",
       "Not in step with the server", "Could not get the newest “Plan”: the server could not be reached"},
      {"a save while no listing gets an answer",
       "listingFailed() local note = app.notes['Plan.jotlet'] note.dirty = true app.save(note)",
       "Saved here, not on the server yet: trying again…", "Could not get the notes from the server"},
      {"a save after a change that got no answer",
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 0, "
       "reason = 'the connection timed out'}) "
       "local note = app.notes['Plan.jotlet'] note.dirty = true app.save(note)",
       "Saved here, not on the server yet: trying again…", "did not reach the server: the connection timed out"},
      {"a closed note whose server copy cannot be kept",
       "fake.noCopies = true fake.held = 'their text' "
       "conflict('Other.jotlet') arrived('Other.jotlet', true, 200)",
       "Not sent to the server", "Could not keep the server's newer “Other” as a note of its own"},
      {"a later outage after a copy was kept",
       "fake.held = 'their text' "
       "conflict('Other.jotlet') arrived('Other.jotlet', true, 200) listingFailed()",
       "Not in step with the server", "Could not get the notes from the server", "is kept beside the note"},
      {"a look answered about another file",
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 207})",
       "Not sent to the server",
       "The change to “Other” did not reach the server: the server answered about another file", "error 207"},
      {"an upload the server refuses whatever copy it holds",
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 412, "
       "refusal = 'every'})",
       "Not sent to the server", "it refuses every upload of it, whatever copy it holds (status 412)", "gave last"},
      {"an upload whose server copy changes after each take",
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 412})",
       "Not sent to the server", "it keeps refusing it, even over the copy it gave last (status 412)"},
      {"refusals after a copy was kept: the newest is told, and a save parked behind it keeps its words",
       "fake.held = 'their text' conflict('Other.jotlet') arrived('Other.jotlet', true, 200) "
       "message('Webdav_EventUploadComplete', {relativePath = 'Plan.jotlet', success = false, status = 412}) "
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 412, "
       "refusal = 'every'}) "
       "message('Webdav_EventUploadComplete', {relativePath = 'Other.jotlet', success = false, status = 412})",
       "Not sent to the server", "The server refused the change to “Other”: it refuses every upload of it",
       "is kept beside the note"},
      {"the open note switches to the text another computer saved at the same moment, which kept this one's",
       "remote:saveJotlet('Plan (from the server, 2025-12-13 14:05).jotlet', app.notes['Plan.jotlet'].editor:GetTFXml()) "
       "fake.state['Plan.jotlet'] = 'server' listed(true) fake.state['Plan.jotlet'] = 'same' "
       "remote:saveJotlet('Plan.jotlet', '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<tf version=\"1\">\\n"
       "<p><r>Their plan</r></p>\\n</tf>\\n') arrived('Plan.jotlet', true, 200)",
       "In step with the server",
       "“Plan” now shows the text saved on another computer at the same moment as yours. Your words are kept in "
       "“Plan (from the server, 2025-12-13 14:05)”."},
      {"a long note switches to the text another computer saved at the same moment, which holds most of its lines",
       "local lines = {} for i = 1, 3000 do lines[i] = '<p><r>line ' .. i .. '</r></p>' end "
       "local function note(last) return '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<tf version=\"1\">\\n' .. "
       "  table.concat(lines, '\\n') .. '\\n<p><r>' .. last .. '</r></p>\\n</tf>\\n' end "
       "remote:saveJotlet('Plan.jotlet', note('my last words')) app.reload(app.notes['Plan.jotlet'], note('my last words')) "
       "remote:saveJotlet('Plan (from the server, 2025-12-13 14:05).jotlet', note('my last words')) "
       "fake.state['Plan.jotlet'] = 'server' listed(true) fake.state['Plan.jotlet'] = 'same' "
       "remote:saveJotlet('Plan.jotlet', note('their last words')) arrived('Plan.jotlet', true, 200)",
       "In step with the server", "Your words are kept in “Plan (from the server, 2025-12-13 14:05)”."},
      {"the open note takes the other computer's later edit of its text",
       "remote:saveJotlet('Plan (from the server, 2025-12-13 14:05).jotlet', '<tf version=\"1\"><p><r>Old</r></p></tf>') "
       "fake.state['Plan.jotlet'] = 'server' listed(true) fake.state['Plan.jotlet'] = 'same' "
       "remote:saveJotlet('Plan.jotlet', '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<tf version=\"1\">\\n"
       "<p><r>Plan</r></p>\\n<p><r>and more</r></p>\\n</tf>\\n') arrived('Plan.jotlet', true, 200)",
       "In step with the server", "", "Your words are kept"},
      {"a change made here on its way, with nothing listed or downloaded",
       "fake.state['Plan.jotlet'] = 'local' listed(true)", "All changes saved", "", "Syncing"},
      {"a rename whose source the server no longer holds, sent as new under its new name",
       "message('Webdav_EventRenameComplete', {relativePath = 'Other.jotlet', newRelativePath = 'O2.jotlet', "
       "success = false, status = 404, sentAsNew = true}) sync.listings = {} "
       "message('Webdav_EventUploadComplete', {relativePath = 'O2.jotlet', success = true, status = 201})",
       "In step with the server", "", "refused"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(OpenRemote(kNote, true));
    ASSERT_EQ(Run(c.steps), "") << Log();
    uitest::Drain();
    EXPECT_EQ(Status(), c.status);
    EXPECT_NE(Band().find(c.band), std::string::npos) << Band();
    if (c.notInBand) {
      EXPECT_EQ(Band().find(c.notInBand), std::string::npos) << Band();
    }
  }
}

// Whether the server's text took words of the open note away (the band then names the copy that holds them) is told
// by its runs: a run of the note missing from the server's text. Added, moved or repeated runs take nothing away.
TEST_F(SyncStatusTest, WordsGoneOnlyWhenARunOfTheNoteIsMissing) {
  struct WordsCase {
    const char* name;
    const char* before;
    const char* after;
    bool gone;
  };
  const WordsCase cases[] = {
      {"the same text", "<p><r>one</r><r>two</r></p>", "<p><r>one</r><r>two</r></p>", false},
      {"text added after", "<p><r>one</r></p>", "<p><r>one</r></p><p><r>two</r></p>", false},
      {"text added inside a run's paragraph", "<p><r>one</r></p>", "<p><r>zero</r><r>one</r><r>two</r></p>", false},
      {"runs moved and repeated", "<p><r>a</r><r>b</r></p>", "<p><r>b</r></p><p><r>a</r><r>b</r><r>a</r></p>", false},
      {"a run removed", "<p><r>one</r><r>two</r></p>", "<p><r>one</r></p>", true},
      {"a word of a run changed", "<p><r>one two</r></p>", "<p><r>one too</r></p>", true},
      {"a run only the start of another", "<p><r>one</r></p>", "<p><r>one two</r></p>", true},
      {"a run split by formatting", "<p><r>ab</r></p>", "<p><r>a</r><r bold=\"1\">b</r></p>", true},
      {"formatted runs are not compared", "<p><r bold=\"1\">ab</r></p>", "<p><r>x</r></p>", false},
      {"nothing in the note", "", "<p><r>x</r></p>", false},
      {"everything gone", "<p><r>x</r></p>", "", true},
      {"an empty run", "<p><r></r></p>", "<p><r>x</r></p>", true},
      {"a run inside a run's text, held", "<p><r>b</r></p>", "<p><r>a<r>b</r></p>", false},
      {"a run holding a run, held whole", "<p><r>a<r>b</r></p>", "<p><r>x</r><r>a<r>b</r></p>", false},
      {"a run holding a run, only its tail held", "<p><r>a<r>b</r></p>", "<p><r>b</r><r>c<r>b</r></p>", true},
      {"a run holding a run, held in a longer one", "<p><r>a<r>b</r></p>", "<p><r>x<r>a<r>b</r></p>", false},
  };
  ASSERT_NO_FATAL_FAILURE(OpenRemote(kNote, true));
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(std::string("return tostring(sync.wordsGone([==[") + c.before + "]==], [==[" + c.after + "]==]))"),
              c.gone ? "true" : "false");
  }
}

// A conflict on a note that is not open: the server's copy comes into a file of its own, is written into a note
// beside it with its text, and only then does the note come from that copy and go up again; its own file is never
// written over.
TEST_F(SyncStatusTest, AClosedNotesConflictKeepsTheServersCopyBeforeTheNoteGoesUp) {
  ASSERT_NO_FATAL_FAILURE(OpenRemote("mine"));
  ASSERT_EQ(Run("fake.held = 'theirs' conflict('Other.jotlet')"), "");
  const std::string copy = Run("return os.date('Other (from the server, %Y-%m-%d %H:%M).jotlet', fake.time)");
  EXPECT_FALSE(fs::exists(root_ + "/" + copy)) << "no copy before its text is here";
  ASSERT_EQ(Run("arrived('Other.jotlet', true, 200)"), "");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/" + copy), "theirs");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Other.jotlet"), "mine");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"),
            "hold Other.jotlet, download Other.jotlet, write " + copy + ", take Other.jotlet, upload Other.jotlet");
  // The same copy again (a kill before the note took it): it is kept already, not twice.
  ASSERT_EQ(Run("fake.calls = {} conflict('Other.jotlet') arrived('Other.jotlet', true, 200)"), "");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"),
            "hold Other.jotlet, download Other.jotlet, take Other.jotlet, upload Other.jotlet");
}

// At a start, a note left conflicted whose upload is parked (the server refuses every upload): its server copy does
// not come, so nothing is kept beside it and nothing is sent; the note waits, conflicted, with its own text.
TEST_F(SyncStatusTest, AConflictedNoteWhoseCopyDoesNotComeKeepsNoCopy) {
  ASSERT_NO_FATAL_FAILURE(OpenRemote("mine"));
  ASSERT_EQ(Run("sync.webdav.conflictedNotes = function() "
                "  return {size = function() return 1 end, [0] = 'Other.jotlet'} end "
                "sync.shown() arrived('Other.jotlet', false, 412)"),
            "");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"), "hold Other.jotlet, download Other.jotlet");
  std::set<std::string> notes;
  for (const auto& entry : fs::directory_iterator(root_))
    if (entry.path().extension() == ".jotlet") notes.insert(entry.path().filename().string());
  EXPECT_EQ(notes, (std::set<std::string>{"Other.jotlet", "Plan.jotlet"}));
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Other.jotlet"), "mine");
}

// A note the listing left empty, whose server copy did not come: it shows no text that is its own, so nothing saves
// it (an empty note would go over the server's copy).
TEST_F(SyncStatusTest, ANoteThatShowsNoTextWhileItsCopyIsAwayIsNeverSaved) {
  StartOverIn("en_US.UTF-8");
  testsupport::WriteFile(root_ + "/Blank.jotlet", "");
  Open();
  ASSERT_EQ(Run("require('notes.app').open('Blank.jotlet', 'Blank')"), "");
  ASSERT_EQ(Run(kRemote), "");
  ASSERT_EQ(Run("fake.state['Blank.jotlet'] = 'placeholder' listed(true) arrived('Blank.jotlet', false, 0) "
                "local note = app.notes['Blank.jotlet'] note.dirty = true app.saveAll() app.close(note) "
                "return #saves"),
            "0");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"), "download Blank.jotlet");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Blank.jotlet"), "");
}

// A placeholder a listing left holds no text of this computer's: opened, it takes the server's copy and keeps none
// beside it; not open, a held copy goes into its file and nothing goes up. An empty note saved here is no
// placeholder: the server's copy is kept beside it, and the empty note goes up over that copy.
TEST_F(SyncStatusTest, APlaceholderTakesTheServersTextAndKeepsNoCopy) {
  StartOverIn("en_US.UTF-8");
  testsupport::WriteFile(root_ + "/Blank.jotlet", "");
  testsupport::WriteFile(root_ + "/Closed.jotlet", "");
  Open();
  ASSERT_EQ(Run("require('notes.app').open('Blank.jotlet', 'Blank')"), "");
  ASSERT_EQ(Run(kRemote), "");
  ASSERT_EQ(Run("fake.state['Blank.jotlet'] = 'placeholder' listed(true)"), "");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"), "download Blank.jotlet") << "nothing held to keep";
  ASSERT_EQ(Run("fake.calls = {} fake.held = 'theirs' fake.state['Closed.jotlet'] = 'placeholder' "
                "conflict('Closed.jotlet') arrived('Closed.jotlet', true, 200)"),
            "");
  EXPECT_EQ(Run("return table.concat(fake.calls, ', ')"),
            "hold Closed.jotlet, download Closed.jotlet, write Closed.jotlet, take Closed.jotlet");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Closed.jotlet"), "theirs");
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find("from the server"), std::string::npos) << entry.path();

  testsupport::WriteFile(root_ + "/Emptied.jotlet", "");
  ASSERT_EQ(Run("fake.calls = {} fake.state['Emptied.jotlet'] = 'local' "
                "conflict('Emptied.jotlet') arrived('Emptied.jotlet', true, 200)"),
            "");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Emptied.jotlet"), "");
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Emptied (from the server")) kept = testsupport::ReadFile(entry.path()) == "theirs";
  }
  EXPECT_TRUE(kept) << "the server's copy of the emptied note is not kept beside it";
  EXPECT_NE(Run("return table.concat(fake.calls, ', ')").find("upload Emptied.jotlet"), std::string::npos)
      << Run("return table.concat(fake.calls, ', ')");
}

}  // namespace
}  // namespace guitest
