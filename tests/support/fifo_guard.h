// Special files in place of the files a reader expects, and a watchdog that
// turns a reader blocked on one into a test failure instead of a hung test.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

namespace sorvik::testing {

// Replaces whatever is at `path` with a FIFO.
void makeFifo(const std::string& path);

// Runs `work` on a thread of its own. When it has not finished after
// `limit`, every FIFO of `fifos` is opened for writing, which releases a
// reader blocked on one, until the work returns. True when it finished
// within the limit.
bool finishesWithin(std::chrono::milliseconds limit, std::span<const std::string> fifos,
                    const std::function<void()>& work);

}  // namespace sorvik::testing
