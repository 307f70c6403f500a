// Runs a read of a FIFO that has no writer, for tests that a reader refuses
// it at once instead of waiting in open. The minute is no wait of the test:
// a passing reader ends long before; it only bounds a regression, which is
// freed by a writer opened past it and then fails the test, not the suite.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

// Whether `read` (which reads the FIFO at `fifo`) ended by itself.
template <class Read>
bool EndsWithoutAWriter(const std::string& fifo, Read read) {
  std::future<void> done = std::async(std::launch::async, read);
  const bool prompt = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  if (!prompt) {
    int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  done.get();
  return prompt;
}
