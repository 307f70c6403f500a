#include "rtl/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace rtl {

namespace {

// What the thread's guarded read covers (begin null: none). Static TLS: the
// handler reads it without anything being allocated on the way.
struct Guard {
  char* begin;
  char* end;
  volatile int* lost;
};
[[gnu::tls_model("initial-exec")]] thread_local Guard tGuard{};

struct sigaction gPrevious {};
size_t gPageSize = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
  Guard* g = &tGuard;
  char* at = static_cast<char*>(info->si_addr);
  if (g->begin && at >= g->begin && at < g->end) {
    // The pages from the lost one on become zeros: the reader runs on to
    // its own end, and Lost() turns what it read into an error.
    char* page = reinterpret_cast<char*>(uintptr_t(at) & ~uintptr_t(gPageSize - 1));
    void* zeros = ::mmap(page, size_t(g->end - page), PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros != MAP_FAILED) {
      *g->lost = 1;
      return;
    }
  }
  if (gPrevious.sa_flags & SA_SIGINFO) {
    gPrevious.sa_sigaction(sig, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(sig);
  } else {
    // The faulting read runs again and meets the default action.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
  }
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPageSize = size_t(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &gPrevious);
  });
}

}  // namespace

std::optional<FileMapping> FileMapping::Map(int fd, size_t size) {
  if (size == 0) return std::nullopt;
  InstallHandler();
  size_t mapped = (size + gPageSize - 1) & ~(gPageSize - 1);
  // Populated at once: one call maps what the page cache holds, instead of
  // a fault per few pages as the reader walks through them.
  void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return std::nullopt;
  ::madvise(p, mapped, MADV_SEQUENTIAL);  // advice only
  return FileMapping(static_cast<char*>(p), size, mapped);
}

FileMapping::FileMapping(FileMapping&& from) noexcept
    : data_(from.data_), size_(from.size_), mapped_(from.mapped_), lost_(from.lost_) {
  from.data_ = nullptr;
  from.mapped_ = 0;
}

FileMapping::~FileMapping() {
  if (data_) ::munmap(data_, mapped_);
}

FileMapping::Reading::Reading(FileMapping& mapping) {
  tGuard.end = mapping.data_ + mapping.mapped_;
  tGuard.lost = &mapping.lost_;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the range is whole before it counts
  tGuard.begin = mapping.data_;
}

FileMapping::Reading::~Reading() {
  tGuard.begin = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace rtl
