// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's run() allocates nothing: while a cycle runs, every operator
// new of the process is counted (the plugin's shared object takes the
// executable's, as every library of the process does). Under
// AddressSanitizer, which owns allocation, the count is not taken.
#include "lv2_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#ifndef __SANITIZE_ADDRESS__
namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
#endif

namespace {

TEST(Lv2PluginRun, AllocatesNothingWhileItMapsRebuildsAndCarries)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer owns operator new";
#else
    // A small output, so that the ring carries; the curve changed every
    // cycle, so that the table is rebuilt; system exclusive in pieces.
    Lv2TestHost host(8 + 24 * 4);
    std::vector<MidiEvent> in;
    for (int k = 0; k < 20; ++k)
        in.push_back({k, {0x90, 60, static_cast<std::uint8_t>(k * 6)}});
    in.push_back({30, {0xF0, 0x01, 0x02}});
    in.push_back({31, {0xF8}});
    in.push_back({32, {0x03, 0xF7}});
    host.SetInput(in);
    for (int cycle = 0; cycle < 50; ++cycle) {
        host.SetControl("count", static_cast<float>(cycle % 9));
        host.SetControl("out1", static_cast<float>(cycle));
        host.SetControl("notes_only", static_cast<float>(cycle % 2));
        counting = true;
        host.RunCycle(64);
        counting = false;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(host.Control("lost"), 0.0f);
#endif
}

} // namespace
