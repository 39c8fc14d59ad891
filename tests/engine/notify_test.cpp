// The engine's notifications as a window sees them: gated event posts with their text copies,
// the percentage model, and the record copies of the recording test window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PatchNotify.h"
#include "support/TestWindow.h"

// Counts live array allocations, which is how event texts are copied, so that a test can see
// whether a copy is released.
namespace {
// Live count of blocks from the array new below. Tests read it before and after their own calls
// and expect it back at the old value once each event text copy is released.
std::atomic<long> g_liveArrays{0};
}

// Replaces array new for the whole test binary, so allocations by gtest or the library also move
// the counter; tests therefore compare only deltas around their own calls. A zero-size request
// asks malloc for one byte so it still gets a distinct block.
void* operator new[](std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++g_liveArrays;
  return p;
}
// Deleting null is a no-op here, so the counter only drops for blocks the new above handed out.
void operator delete[](void* p) noexcept {
  if (p == nullptr) return;
  --g_liveArrays;
  std::free(p);
}
// The sized form forwards to the unsized one, so sized deallocation also decrements the counter.
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

using testsupport::TestWindow;
using Events = std::vector<std::pair<std::uint32_t, std::string>>;

// eventGate is shared global state, and the first test closes one entry, so every test reopens all
// of it before posting.
void OpenGate() { std::memset(eventGate, 1, sizeof(eventGate)); }

TEST(NotifyEvents, PostsOnlyWhileTheGateIsOpenAndTheReceiverReleasesEachCopy) {
  OpenGate();
  // With this entry closed, the "muted" post must neither reach the window nor leave a copy
  // allocated.
  eventGate[GAME_PATCH_START_WORK_DIR] = 0;
  TestWindow window;
  // Taken after the window exists, so the window's own allocations are not counted.
  const long before = g_liveArrays;
  PostStepEvent(window.hwnd(), GAME_PATCH_START_UPDATE, "");
  PostStepEvent(window.hwnd(), GAME_PATCH_START_WORK_DIR, "muted");
  PostStepEvent(window.hwnd(), GAME_PATCH_START_CHECK, "TempUpdata\\");
  window.Flush();
  EXPECT_EQ(window.PostedEvents(), (Events{{GAME_PATCH_START_UPDATE, ""},
                                           {GAME_PATCH_START_CHECK, "TempUpdata\\"}}));
  EXPECT_TRUE(window.Sent().empty());
  // Back at the starting count: the window released the copy of each event it received.
  EXPECT_EQ(g_liveArrays, before);
}

TEST(NotifyEvents, PostsACopyThatOutlivesTheOriginal) {
  OpenGate();
  TestWindow window;
  LPARAM original = 0;
  {
    std::string text = "TempUpdata\\Unzip\\Bin\\a.dat";
    original = reinterpret_cast<LPARAM>(text.c_str());
    PostStepEvent(window.hwnd(), GAME_PATCH_ANALY_FILE_OK, text);
    // Overwriting the source after the post shows whether the window got its own copy.
    text.assign(text.size(), 'X');
  }
  window.Flush();
  const auto messages = window.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].sent);
  // A different pointer with the original text means PostStepEvent posted a copy, not the caller's
  // buffer.
  EXPECT_NE(messages[0].lParam, original);
  EXPECT_EQ(messages[0].text, "TempUpdata\\Unzip\\Bin\\a.dat");
}

TEST(NotifyEvents, AFailedPostReleasesItsCopyAndANullWindowGetsNothing) {
  OpenGate();
  TestWindow window;
  const HWND gone = window.hwnd();
  // The stopped window's handle no longer accepts posts, so the post to it fails and must release
  // its copy itself.
  window.Stop();
  const long before = g_liveArrays;
  PostStepEvent(gone, GAME_PATCH_START_UPDATE, "lost");
  PostStepEvent(nullptr, GAME_PATCH_START_UPDATE, "nobody");
  SendNotify(nullptr, UM_UPDATE_SCANNING, 0, 0);
  EXPECT_EQ(g_liveArrays, before);
  EXPECT_TRUE(window.Messages().empty());
}

TEST(NotifyEvents, PostsStillQueuedWhenTheWindowGoesAwayReleaseTheirCopies) {
  OpenGate();
  const long before = g_liveArrays;
  HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  PostStepEvent(window, GAME_PATCH_START_UPDATE, "one");
  PostStepEvent(window, GAME_PATCH_START_CHECK, "two");
  // Both copies stay alive while they wait in the queue.
  EXPECT_EQ(g_liveArrays, before + 2);
  ASSERT_TRUE(DestroyWindow(window));  // the dialog closes before it read its queue
  // Destroying the window with its queue unread must release both queued copies.
  EXPECT_EQ(g_liveArrays, before);
}

// The rows fit 25*k + 25*i/count, truncated, with an empty phase at 100. For example, (2, 3, 2)
// gives 50 + 50/3 = 50 + 16 = 66, and (4, 3, 3) gives 108, so the result is not capped.
TEST(NotifyPercent, PhasesReportTheirQuarterOfTheRun) {
  // (i, count, k) => percent; k = 1 unzip, 2 analysis, 3 copy.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, WPARAM>> rows = {
      {1, 1, 1, 50},   {1, 1, 2, 75},  {1, 1, 3, 100},                   // one package, one file
      {1, 3, 2, 58},   {2, 3, 2, 66},  {3, 3, 2, 75},                    // N = 3, analysis
      {1, 3, 3, 83},   {2, 3, 3, 91},  {3, 3, 3, 100},                   // N = 3, copy
      {1, 100, 1, 25}, {100, 100, 1, 50},                                // 100 packages
      {4, 3, 2, 83},   {4, 3, 3, 108},                                   // records of other kinds
      {1, 0, 2, 100},                                                    // empty phase
  };
  TestWindow window;
  std::vector<WPARAM> expected;
  for (const auto& [i, count, k, percent] : rows) {
    // Each row is sent, not posted, so Sent reads the percentages back in the order they went out.
    SendNotify(window.hwnd(), UM_PATCH_PERCENT, PatchPercent(i, count, k), 0);
    expected.push_back(percent);
  }
  std::vector<WPARAM> seen;
  for (const auto& m : window.Sent(UM_PATCH_PERCENT)) seen.push_back(m.wParam);
  EXPECT_EQ(seen, expected);
}

TEST(NotifyTestWindow, KeepsCopiesOfTheRecordsAsTheyWereDuringTheSend) {
  // The window answers each send with 7, as the range check below confirms.
  TestWindow window(7);
  PatchCounts counts{4, 1, 2, 1};
  PatchProgress progress{4, 3};
  std::string name = "Bin\\a.dat";
  EXPECT_EQ(SendMessageA(window.hwnd(), UM_UPDATE_RANGE, 0, reinterpret_cast<LPARAM>(&counts)), 7);
  SendMessageA(window.hwnd(), UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
  SendMessageA(window.hwnd(), UM_UPDATE_TEXT, 1, reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageA(window.hwnd(), UM_UPDATE_RESULT, 0, PATCH_MD5_ERROR);
  // Clearing the originals after the sends proves the window kept its own copies of the records
  // and text.
  counts = {};
  progress = {};
  name = "changed";

  EXPECT_EQ(window.SentNumbers(),
            (std::vector<UINT>{UM_UPDATE_RANGE, UM_UPDATE_PROGRESS, UM_UPDATE_TEXT,
                               UM_UPDATE_RESULT}));
  const auto sent = window.Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].counts.total, 4u);
  EXPECT_EQ(sent[0].counts.newFiles, 1u);
  EXPECT_EQ(sent[0].counts.updateFiles, 2u);
  EXPECT_EQ(sent[0].counts.deleteFiles, 1u);
  EXPECT_EQ(sent[1].progress.total, 4u);
  EXPECT_EQ(sent[1].progress.done, 3u);
  EXPECT_EQ(sent[2].wParam, 1u);
  EXPECT_EQ(sent[2].text, "Bin\\a.dat");
  EXPECT_EQ(sent[3].lParam, PATCH_MD5_ERROR);
  // Pins the printed form of a recorded text send.
  EXPECT_EQ(::testing::PrintToString(sent[2]), "S 0x4503 (1, \"Bin\\a.dat\")");

  // Clear empties the window's record of messages.
  window.Clear();
  EXPECT_TRUE(window.Messages().empty());
}

}  // namespace
