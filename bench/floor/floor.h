// The floor of the link benchmarks: the same request/reply exchanges as the
// link makes, by the thinnest loop over the same pseudo terminal (write a
// ready-made frame, read until the reply frame closes). Benchmark programs
// only; one thread. Every failure ends the program with a line on standard
// error: a benchmark that cannot run has no figure to give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/program.h"

namespace ql::bench {

[[noreturn]] void die(const std::string& what);

// The requests of one load_program: LoadSlot, then a ReadBlock per block.
void add_load(std::vector<core::Bytes>& frames, std::uint16_t slot);

// The requests that put `program` into `slot`: a WriteBlock per block and
// the SaveSlot (write_program loads the slot before and after).
void add_write(std::vector<core::Bytes>& frames, std::uint16_t slot, const core::Program& program);

// Opens `path` raw. Open it before the link, which opens exclusively.
int open_floor(const std::string& path);

// Sends each frame and waits for its reply frame; answers the seconds taken.
double run_floor(int fd, const std::vector<core::Bytes>& frames);

}  // namespace ql::bench
