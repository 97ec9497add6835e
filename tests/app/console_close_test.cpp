#include "platform/console_close.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quendar {
namespace {

using namespace std::chrono_literals;

TEST(ConsoleCloseTest, ControlCodesMapToEvents) {
    const struct {
        unsigned long code;
        ConsoleEvent event;
    } cases[] = {
        {0, ConsoleEvent::Interrupt}, {1, ConsoleEvent::Break}, {2, ConsoleEvent::Close},
        {3, ConsoleEvent::Other},     {4, ConsoleEvent::Other}, {5, ConsoleEvent::Logoff},
        {6, ConsoleEvent::Shutdown},  {7, ConsoleEvent::Other}, {0xFFFFFFFFul, ConsoleEvent::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consoleEventFromCode(c.code), c.event) << c.code;
    }
#ifdef _WIN32
    EXPECT_EQ(consoleEventFromCode(CTRL_C_EVENT), ConsoleEvent::Interrupt);
    EXPECT_EQ(consoleEventFromCode(CTRL_BREAK_EVENT), ConsoleEvent::Break);
    EXPECT_EQ(consoleEventFromCode(CTRL_CLOSE_EVENT), ConsoleEvent::Close);
    EXPECT_EQ(consoleEventFromCode(CTRL_LOGOFF_EVENT), ConsoleEvent::Logoff);
    EXPECT_EQ(consoleEventFromCode(CTRL_SHUTDOWN_EVENT), ConsoleEvent::Shutdown);
#endif
}

TEST(ConsoleCloseTest, EveryEventButOtherRequestsTheCloseOnce) {
    int requests = 0;
    ConsoleCloseRelay relay([&] { ++requests; }, 10ms);
    EXPECT_FALSE(relay.handle(ConsoleEvent::Other));
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(relay.handle(ConsoleEvent::Interrupt));
    EXPECT_TRUE(relay.handle(ConsoleEvent::Break));
    EXPECT_TRUE(relay.handle(ConsoleEvent::Close));
    EXPECT_TRUE(relay.handle(ConsoleEvent::Shutdown));
    EXPECT_EQ(requests, 1);
}

// The system ends the process as soon as the handler of a close returns, so it must not return
// before the close road (log end line, port) is done.
TEST(ConsoleCloseTest, CloseEventsReturnOnlyOnceTheCloseIsFinished) {
    for (const ConsoleEvent event :
         {ConsoleEvent::Close, ConsoleEvent::Logoff, ConsoleEvent::Shutdown}) {
        std::promise<void> requested;
        std::atomic<bool> logClosed{false};
        ConsoleCloseRelay relay([&] { requested.set_value(); }, 60s);
        auto handler = std::async(std::launch::async, [&] {
            const bool handled = relay.handle(event);
            return handled && logClosed.load();
        });
        ASSERT_EQ(requested.get_future().wait_for(10s), std::future_status::ready);
        std::this_thread::sleep_for(50ms); // a handler that does not wait has returned by now
        logClosed = true;
        relay.closeFinished();
        EXPECT_TRUE(handler.get()) << static_cast<int>(event);
    }
}

TEST(ConsoleCloseTest, InterruptDoesNotWaitForTheClose) {
    ConsoleCloseRelay relay([] {}, 60s);
    auto handler =
        std::async(std::launch::async, [&] { return relay.handle(ConsoleEvent::Interrupt); });
    ASSERT_EQ(handler.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(handler.get());
}

TEST(ConsoleCloseTest, ACloseThatNeverFinishesStillLetsTheHandlerReturn) {
    ConsoleCloseRelay relay([] {}, 20ms);
    auto handler =
        std::async(std::launch::async, [&] { return relay.handle(ConsoleEvent::Close); });
    ASSERT_EQ(handler.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(handler.get());
}

#ifndef _WIN32
TEST(ConsoleCloseTest, NothingToInstallOutsideWindows) {
    ConsoleCloseRelay relay([] {}, 10ms);
    EXPECT_FALSE(installConsoleCloseHandler(relay));
}
#endif

} // namespace
} // namespace quendar
