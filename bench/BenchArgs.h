// The command line of the benchmark programs: a few optional whole numbers each. "--help" (or
// "-h") prints the program's usage line on standard output and ends it with status 0; an
// argument that is not what the program expects prints the usage line on standard error and
// ends it with status 2, before anything is measured. Threading: main's thread.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Ends the program with "usage: <usage>": on standard output with status 0 when it was asked
// for, else on standard error with status 2.
[[noreturn]] inline void ExitWithUsage(const char* usage, bool asked) {
  std::fprintf(asked ? stdout : stderr, "usage: %s\n", usage);
  std::exit(asked ? 0 : 2);
}

// Ends the program with its usage when any argument asks for help, or when there are more than
// `most` arguments.
inline void CheckArgs(int argc, char** argv, int most, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      ExitWithUsage(usage, true);
    }
  }
  if (argc - 1 > most) ExitWithUsage(usage, false);
}

// `text` as a whole number from 1 to the type's largest; the program ends with its usage for
// anything else.
//   "200" => 200    "0", "-3", "+3", " 3", "12x", "0x10", "1e3", "" => usage, status 2
template <typename T>
T CountArg(const char* text, const char* usage) {
  T value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 1) ExitWithUsage(usage, false);
  return value;
}

// Argument `index` (1-based) as CountArg reads it, or `fallback` when there are fewer arguments.
template <typename T>
T CountArgOr(int argc, char** argv, int index, T fallback, const char* usage) {
  return index < argc ? CountArg<T>(argv[index], usage) : fallback;
}

}  // namespace bench
