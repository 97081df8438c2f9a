// SPDX-License-Identifier: GPL-3.0-or-later
// A thread cancelled the way libjack cancels its own (asynchronously) while
// it runs one of our noexcept callbacks: the cancel waits for the body to
// end, then the thread unwinds out of the trampoline. Without the guard the
// forced unwind would meet the noexcept frame and end the whole process.
#include "platform/midi/backends/jack/cancel_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace {

std::atomic<bool> inBody{false};
std::atomic<bool> release{false};
std::atomic<int> finishedBodies{0};

int Body(int value) noexcept
{
    inBody.store(true);
    while (!release.load())
        ::sched_yield();
    finishedBodies.fetch_add(1);
    return value + 1;
}

void* CallbackThread(void*)
{
    ::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    // As libjack's thread: it calls the callback cycle after cycle.
    for (int cycle = 0;; ++cycle)
        static_cast<void>(CancelGuarded<Body>::call(cycle));
    return nullptr;
}

TEST(CancelGuard, ACancelDuringACallbackActsOnlyOnceTheBodyHasEnded)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer does not follow a stack unwound by a cancellation: the
    // frames it leaves stay poisoned, and the thread's end is reported.
    GTEST_SKIP() << "a cancelled thread under AddressSanitizer";
#endif
    pthread_t thread{};
    ASSERT_EQ(::pthread_create(&thread, nullptr, &CallbackThread, nullptr), 0);
    while (!inBody.load())
        std::this_thread::yield();
    ASSERT_EQ(::pthread_cancel(thread), 0);
    // The cancel has arrived while the body runs: nothing happens yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(finishedBodies.load(), 0);
    release.store(true);
    // The thread, which would call the callback for ever, ends: right after
    // the body that was running ended whole, before another cycle.
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
    EXPECT_EQ(finishedBodies.load(), 1);
}

TEST(CancelGuard, TheCallerGetsTheBodysResultAndItsCancelStateBack)
{
    release.store(true);
    int previous = PTHREAD_CANCEL_DISABLE;
    EXPECT_EQ(CancelGuarded<Body>::call(41), 42);
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    EXPECT_EQ(previous, PTHREAD_CANCEL_ENABLE);
}

} // namespace
