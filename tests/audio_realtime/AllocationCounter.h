#pragma once

// Counts the heap allocations of every thread of the test program (this program replaces the
// allocator's entry points: malloc and its kin, or operator new in the sanitizer builds, whose
// runtimes own malloc). Threads are told apart by their names, as /proc/self/task shows them.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace alloccount {

// tid -> name of every live thread of the process.
std::map<pid_t, std::string> threadNames();
// Allocations made so far by the live threads called name (0 when there is none); threads is
// set to how many there are.
int64_t allocationsOfThreadsNamed(const std::string& name, int* threads = nullptr);
// Allocations made so far by the calling thread.
int64_t allocationsOfThisThread();

}  // namespace alloccount
