/*
 * Tests a windowing layer's port windows through its public calls: creating and destroying
 * windows, the client and window rectangles the owner sets, messages posted from many threads, and
 * pictures that producers fill between BeginPresent and EndPresent and that the owner reads under
 * LockPresentedPicture and UnlockPresentedPicture. Each test makes its own window with an Owner
 * whose onMessage and onPresent callbacks record what reached it, so the assertions compare what
 * was delivered with what was posted or presented. Held presents let a thread make pictures ahead
 * under a number and show them later with ShowHeldPresent, or drop them.
 */
#include "winport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One message exactly as the window handed it to the owner's message callback.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// State the callbacks share with the test thread: messages is guarded by lock because posters run
// on several threads while the test reads the list, and presents is atomic so onPresent needs no
// lock.
struct Owner {
    std::mutex lock;
    std::vector<Received> messages;
    std::atomic<int> presents{0};
};

// The window passes back the opaque owner pointer given at creation; it is cast back to Owner and
// the append happens under the lock so concurrent deliveries cannot corrupt the vector.
void onMessage(void *owner, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *o = static_cast<Owner *>(owner);
    std::lock_guard<std::mutex> guard(o->lock);
    o->messages.push_back({message, wParam, lParam});
}

void onPresent(void *owner)
{
    ++static_cast<Owner *>(owner)->presents;
}

// Rows are stride bytes apart, so each row is filled separately and only width * 4 bytes (four
// bytes per pixel) of it are written. A failed ASSERT here returns only from this helper, not from
// the calling test.
void presentFilled(HWND window, int width, int height, BYTE value)
{
    WINPORT_PICTURE picture{};
    ASSERT_TRUE(BeginPresent(window, width, height, &picture));
    for (int row = 0; row < height; ++row) {
        std::memset(picture.bits + row * picture.stride, value,
                    static_cast<std::size_t>(width) * 4);
    }
    ASSERT_TRUE(EndPresent(window, &picture, TRUE));
}

// Returns 0 when nothing can be locked, so tests fill with nonzero values to tell "nothing shown"
// from a real picture; the lock is released before returning.
BYTE shownValue(HWND window, DWORD *serial = nullptr)
{
    WINPORT_PICTURE picture{};
    if (!LockPresentedPicture(window, &picture, serial)) {
        return 0;
    }
    const BYTE value = picture.bits[0];
    UnlockPresentedPicture(window);
    return value;
}

// A freed id is never handed out again, and every call on it, or on a null handle, fails without
// delivering anything to the owner.
TEST(WindowTest, IdsAreNeverReusedAndAStaleIdFailsLikeADestroyedWindow)
{
    Owner owner;
    HWND first = CreatePortWindow(&owner, onMessage, onPresent);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsWindow(first));
    ASSERT_TRUE(DestroyPortWindow(first));
    HWND second = CreatePortWindow(&owner, onMessage, onPresent);
    EXPECT_NE(second, first);

    RECT rect{};
    WINPORT_PICTURE picture{};
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(DestroyPortWindow(first));
    EXPECT_FALSE(GetClientRect(first, &rect));
    EXPECT_FALSE(GetWindowRect(first, &rect));
    EXPECT_FALSE(PostMessageA(first, 0x1400, 1, 2));
    EXPECT_FALSE(BeginPresent(first, 4, 4, &picture));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessageA(nullptr, 0x1400, 1, 2));
    EXPECT_TRUE(owner.messages.empty());
    DestroyPortWindow(second);
}

// The client rect is the owner's screen rect moved to the origin: {100,50,740,530} gives
// 0,0,640,480, while GetWindowRect keeps the screen position. An inverted rect is refused and
// leaves the previous size in place.
TEST(WindowTest, ClientSizeIsWhatTheOwnerReported)
{
    HWND window = CreatePortWindow(nullptr, nullptr, nullptr);
    // Prefilled with ones so the checks prove GetClientRect wrote zeros rather than leaving the
    // input.
    RECT rect{1, 1, 1, 1};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);

    const RECT screen{100, 50, 740, 530};
    ASSERT_TRUE(SetPortWindowRect(window, &screen));
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.bottom, 530);

    const RECT inverted{10, 10, 5, 20};
    EXPECT_FALSE(SetPortWindowRect(window, &inverted));
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 640);
    DestroyPortWindow(window);
}

// Four threads post 500 messages each; their messages may interleave, but each thread's lParam
// values must arrive as 0, 1, 2 and so on, which last[] checks by expecting exactly the previous
// value plus one for that thread.
TEST(WindowTest, PostedMessagesArriveInOrderWithTheirValuesFromManyThreads)
{
    Owner owner;
    HWND window = CreatePortWindow(&owner, onMessage, nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([window, t] {
            for (int i = 0; i < kEach; ++i) {
                PostMessageA(window, 0x1413, static_cast<WPARAM>(t), static_cast<LPARAM>(i));
            }
        });
    }
    for (auto &poster : posters) {
        poster.join();
    }
    // Every post must have been delivered once the posters have joined, none lost or duplicated.
    ASSERT_EQ(owner.messages.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<LPARAM> last(kThreads, -1);
    for (const Received &m : owner.messages) {
        EXPECT_EQ(m.message, 0x1413u);
        ASSERT_LT(m.wParam, static_cast<WPARAM>(kThreads));
        EXPECT_EQ(m.lParam, last[m.wParam] + 1) << "one poster's messages keep their order";
        last[m.wParam] = m.lParam;
    }
    DestroyPortWindow(window);
}

TEST(WindowTest, NoProcedureRunsOnceDestroyReturned)
{
    // Posters hammer the window while it is destroyed; after the destroy the owner's count must
    // stay still (the owner could be gone).
    Owner owner;
    HWND window = CreatePortWindow(&owner, onMessage, onPresent);
    std::atomic<bool> go{true};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            while (go) {
                PostMessageA(window, 1, 0, 0);
                WINPORT_PICTURE picture{};
                if (BeginPresent(window, 8, 8, &picture)) {
                    EndPresent(window, &picture, TRUE);
                }
            }
        });
    }
    // Spins until more than 100 messages arrived, so the destroy happens while posting and
    // presenting are in full flow; the lock is retaken each pass so onMessage can keep appending.
    while (true) {
        std::lock_guard<std::mutex> guard(owner.lock);
        if (owner.messages.size() > 100) {
            break;
        }
    }
    // The counts taken right after DestroyPortWindow returns are the baseline; the posters keep
    // calling until go is cleared, and none of those later calls may reach a callback.
    ASSERT_TRUE(DestroyPortWindow(window));
    std::size_t afterDestroy;
    int presentsAfterDestroy;
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        afterDestroy = owner.messages.size();
        presentsAfterDestroy = owner.presents;
    }
    go = false;
    for (auto &poster : posters) {
        poster.join();
    }
    EXPECT_EQ(owner.messages.size(), afterDestroy);
    EXPECT_EQ(owner.presents, presentsAfterDestroy);
}

TEST(WindowTest, TheNewestPresentedPictureWinsAndTheShownOneStaysPut)
{
    Owner owner;
    HWND window = CreatePortWindow(&owner, nullptr, onPresent);
    WINPORT_PICTURE picture{};
    EXPECT_FALSE(LockPresentedPicture(window, &picture, nullptr)) << "nothing presented yet";

    presentFilled(window, 16, 8, 1);
    presentFilled(window, 16, 8, 2);
    DWORD serial = 0;
    // Both pictures were presented before anything was shown, so only the second is seen, yet the
    // serial is 2 and onPresent ran for each.
    EXPECT_EQ(shownValue(window, &serial), 2) << "the older waiting picture was dropped";
    EXPECT_EQ(serial, 2u);
    EXPECT_EQ(owner.presents, 2);

    // While the owner holds the shown picture, producers keep presenting without waiting and
    // never write into it.
    ASSERT_TRUE(LockPresentedPicture(window, &picture, nullptr));
    // The locked buffer's address is kept to prove later presents went into other buffers instead
    // of this one.
    const BYTE *shownBits = picture.bits;
    for (BYTE value = 3; value < 10; ++value) {
        presentFilled(window, 16, 8, value);
    }
    EXPECT_EQ(shownBits[0], 2);
    EXPECT_EQ(picture.width, 16);
    EXPECT_EQ(picture.height, 8);
    // Stride may include padding but must cover 16 pixels of 4 bytes.
    EXPECT_GE(picture.stride, 64);
    UnlockPresentedPicture(window);
    // Once unlocked, the newest of the seven presents, value 9, becomes the shown picture.
    EXPECT_EQ(shownValue(window), 9);
    EXPECT_EQ(shownValue(window), 9) << "without a newer picture the shown one is kept";

    // A picture given back without showing changes nothing.
    ASSERT_TRUE(BeginPresent(window, 16, 8, &picture));
    // 64 bytes is exactly the first row of a 16-pixel-wide picture.
    std::memset(picture.bits, 42, 64);
    ASSERT_TRUE(EndPresent(window, &picture, FALSE));
    EXPECT_EQ(shownValue(window), 9);
    DestroyPortWindow(window);
}

TEST(WindowTest, HeldPicturesWaitForTheirShowInTurn)
{
    Owner owner;
    HWND window = CreatePortWindow(&owner, nullptr, onPresent);
    const RECT client{0, 0, 16, 8};
    // The client size matches the 16x8 pictures, since ShowHeldPresent refuses a held picture of
    // another size further down.
    SetPortWindowRect(window, &client);
    presentFilled(window, 16, 8, 1);

    // Made ahead: none reaches the owner.
    for (BYTE value = 2; value <= 4; ++value) {
        // While this thread holds a nonzero number, its presents are kept under that number
        // instead of being shown; 0 ends the hold.
        ASSERT_TRUE(HoldPresents(window, value));
        presentFilled(window, 16, 8, value);
    }
    ASSERT_TRUE(HoldPresents(window, 0));
    DWORD serial = 0;
    EXPECT_EQ(shownValue(window, &serial), 1);
    EXPECT_EQ(serial, 1u);
    EXPECT_EQ(owner.presents, 1);

    // Another thread's show is not held, even while this one holds.
    ASSERT_TRUE(HoldPresents(window, 9));
    // The present from a fresh thread is shown at once even though the main thread holds 9.
    std::thread([&] { presentFilled(window, 16, 8, 50); }).join();
    ASSERT_TRUE(HoldPresents(window, 0));
    EXPECT_EQ(shownValue(window), 50);

    // Showing a held picture runs onPresent then: the count is 3 after the presents of 1, 50 and
    // now 2.
    EXPECT_TRUE(ShowHeldPresent(window, 2));
    EXPECT_EQ(shownValue(window, &serial), 2);
    EXPECT_EQ(owner.presents, 3);
    // Showing a later one passes over those before it.
    EXPECT_TRUE(ShowHeldPresent(window, 4));
    EXPECT_EQ(shownValue(window), 4);
    EXPECT_FALSE(ShowHeldPresent(window, 3)) << "passed over";
    EXPECT_FALSE(ShowHeldPresent(window, 4)) << "shown once";
    EXPECT_FALSE(ShowHeldPresent(window, 0));
    EXPECT_EQ(owner.presents, 4);

    // A picture made for another size is refused; dropped ones are gone.
    ASSERT_TRUE(HoldPresents(window, 5));
    presentFilled(window, 16, 8, 5);
    ASSERT_TRUE(HoldPresents(window, 6));
    presentFilled(window, 16, 8, 6);
    ASSERT_TRUE(HoldPresents(window, 0));
    const RECT wider{0, 0, 20, 8};
    SetPortWindowRect(window, &wider);
    // The window is 20 wide now, so the 16-wide held picture 5 is refused.
    EXPECT_FALSE(ShowHeldPresent(window, 5));
    SetPortWindowRect(window, &client);
    // Dropping clears every held picture, so 6 can no longer be shown and the shown picture stays
    // 4.
    ASSERT_TRUE(DropHeldPresents(window));
    EXPECT_FALSE(ShowHeldPresent(window, 6));
    EXPECT_EQ(shownValue(window), 4);

    // At most eight wait; the oldest gives way. A window destroyed while it holds frees them.
    for (BYTE value = 10; value < 20; ++value) {
        ASSERT_TRUE(HoldPresents(window, value));
        presentFilled(window, 16, 8, value);
    }
    // Ten pictures were held but eight slots exist, so 10 and 11 gave way and 12 is the oldest
    // left.
    EXPECT_FALSE(ShowHeldPresent(window, 11));
    EXPECT_TRUE(ShowHeldPresent(window, 12));
    EXPECT_EQ(shownValue(window), 12);
    // After destroy the held pictures are gone and holding on the dead id fails too.
    EXPECT_TRUE(DestroyPortWindow(window));
    EXPECT_FALSE(ShowHeldPresent(window, 13));
    EXPECT_FALSE(HoldPresents(window, 1));
}

TEST(WindowTest, AProducerMayFinishAfterTheWindowWasDestroyed)
{
    HWND window = CreatePortWindow(nullptr, nullptr, nullptr);
    WINPORT_PICTURE picture{};
    ASSERT_TRUE(BeginPresent(window, 32, 32, &picture));
    ASSERT_TRUE(DestroyPortWindow(window));
    // The buffer from BeginPresent stays writable after the window is gone; EndPresent then fails
    // and clears the picture's token.
    std::memset(picture.bits, 7, static_cast<std::size_t>(picture.stride) * 32); // still ours
    EXPECT_FALSE(EndPresent(window, &picture, TRUE));
    EXPECT_EQ(picture.token, nullptr);
}

TEST(WindowTest, BadPresentSizesAreRefused)
{
    HWND window = CreatePortWindow(nullptr, nullptr, nullptr);
    WINPORT_PICTURE picture{};
    // Zero, negative and oversized widths or heights are refused; EndPresent on the never-begun
    // picture fails too.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {40000, 10}}) {
        EXPECT_FALSE(BeginPresent(window, w, h, &picture)) << w << "x" << h;
    }
    EXPECT_FALSE(EndPresent(window, &picture, TRUE));
    DestroyPortWindow(window);
}

} // namespace
