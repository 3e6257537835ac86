// bench_peers: four guest programs (bench/guest/, ours), each run to its end
// on the ARMv4T core alone, on the whole machine (s3cev40's board), on
// unicorn and on qemu-system-arm (-M versatilepb -cpu ti925t, plain TCG and
// -icount shift=0), side by side in one run, the best of N rounds each:
//   peer.<program>.<engine>_mips   million guest instructions per wall second
//   emu.vs_unicorn, emu.vs_qemu_icount, emu.vs_qemu_tcg
//                                  the core's speed over the peer's, geometric
//                                  mean over the four programs
// Every engine runs the same instructions: the count is the core's, from the
// start to bench_exit. qemu runs sixteen times the iterations, so that its
// start-up (measured with the iteration count 0 and taken off) is small beside
// the run; its instruction count is the core's per iteration times sixteen
// (exact for the straight programs, within a fraction of a percent for the
// sort, whose work depends on the data). Without qemu-system-arm its figures
// are left out.
#include <unicorn/unicorn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/s3cev40.h"
#include "core/cpu.h"
#include "core/elf.h"

namespace {

constexpr uint32_t kSdram = 0x0c000000, kSdramSize = 8u << 20;
constexpr uint32_t kIterations = 0x0c100004;  // bench_iterations (bench/guest/start.S)

struct Program {
  const char* name;
  const char* file;
  uint32_t iterations;
};

// Sized for about a tenth of a second each on the core: runs of a few
// hundredths of a second move by a third between rounds on a shared machine.
const Program kPrograms[] = {
    {"loop", "peer_loop.elf", 600},
    {"copy", "peer_copy.elf", 6000},
    {"mix_arm", "peer_mix_arm.elf", 320},
    {"mix_thumb", "peer_mix_thumb.elf", 320},
};

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Run {
  uint64_t instructions = 0;
  double seconds = 0;
};

struct Guest {
  std::string path;
  emu::ElfImage image;
  uint32_t exit = 0;
};

bool load_guest(const std::string& path, Guest* g) {
  std::string err;
  g->path = path;
  if (!emu::read_elf_file(path, &g->image, &err)) {
    std::fprintf(stderr, "bench_peers: %s\n", err.c_str());
    return false;
  }
  auto exit = g->image.symbol("bench_exit");
  if (!exit) {
    std::fprintf(stderr, "bench_peers: %s has no bench_exit\n", path.c_str());
    return false;
  }
  g->exit = *exit;
  return true;
}

void place(const Guest& g, std::vector<uint8_t>& sdram, uint32_t iterations) {
  std::fill(sdram.begin(), sdram.end(), 0);
  for (const emu::ElfSegment& s : g.image.segments)
    std::memcpy(&sdram[s.vaddr - kSdram], s.data.data(), s.data.size());
  std::memcpy(&sdram[kIterations - kSdram], &iterations, 4);
}

// The core alone, in slices of 1 ms of the board's 64 MHz as the machine runs it.
// Counted: with a breakpoint at bench_exit, the exact count. Timed: without
// any hook (a hook can cost an interpreter on every instruction), to the end
// of the slice in which the program leaves for the SWI vector.
Run on_core(const Guest& g, uint32_t iterations, bool counted = true) {
  std::vector<uint8_t> rom(2u << 20), sdram(kSdramSize);
  place(g, sdram, iterations);
  emu::Bus bus;
  bus.map_memory(0, uint32_t(rom.size()), rom.data(), false, "rom", {3, 3});
  bus.map_memory(kSdram, kSdramSize, sdram.data(), true, "sdram", {1, 0});
  emu::Cpu cpu(bus);
  cpu.set_cpsr(0xD3);
  cpu.set_pc(g.image.entry);
  if (counted) {
    cpu.add_breakpoint(g.exit);
    while (cpu.run(cpu.cycles() + 64000) != emu::StopReason::Breakpoint) {
    }
    return {cpu.instructions(), 0};
  }
  const auto t0 = Clock::now();
  while (cpu.pc() >= kSdram) cpu.run(cpu.cycles() + 64000);
  return {cpu.instructions(), since(t0)};
}

// The whole board: the boot ROM enters the program, every model is there;
// timed without a hook, to the end of the slice in which the program leaves
// for the boot ROM's SWI vector.
Run on_machine(const Guest& g, uint32_t iterations) {
  emu::Board m{emu::BoardSettings{}};
  std::string err;
  if (!m.load_elf(g.path, &err)) {
    std::fprintf(stderr, "bench_peers: %s\n", err.c_str());
    return {};
  }
  m.poke32(kIterations, iterations);
  const auto t0 = Clock::now();
  while (m.run_for_seconds(0.001) && !(m.cpu().pc() < kSdram && m.cpu().instructions() > 1000)) {
  }
  return {m.cpu().instructions(), since(t0)};
}

Run on_unicorn(const Guest& g, uint32_t iterations) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) return {};
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T);
  std::vector<uint8_t> sdram(kSdramSize);
  place(g, sdram, iterations);
  uc_mem_map(uc, kSdram, kSdramSize, UC_PROT_ALL);
  uc_mem_write(uc, kSdram, sdram.data(), sdram.size());
  uint32_t cpsr = 0xD3;
  uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
  const auto t0 = Clock::now();
  const uc_err e = uc_emu_start(uc, g.image.entry, g.exit, 0, 0);
  const double t = since(t0);
  uc_close(uc);
  if (e != UC_ERR_OK) {
    std::fprintf(stderr, "bench_peers: unicorn: %s on %s\n", uc_strerror(e), g.path.c_str());
    return {};
  }
  return {0, t};
}

// The ELF with bench_iterations set, for qemu's loader.
bool write_patched(const Guest& g, uint32_t iterations, const std::string& out) {
  std::ifstream in(g.path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t o) {
    uint32_t v = 0;
    if (o + 4 <= f.size()) std::memcpy(&v, &f[o], 4);
    return v;
  };
  auto u16 = [&](size_t o) {
    uint16_t v = 0;
    if (o + 2 <= f.size()) std::memcpy(&v, &f[o], 2);
    return v;
  };
  const uint32_t phoff = u32(28), phentsize = u16(42), phnum = u16(44);
  for (uint32_t k = 0; k < phnum; ++k) {
    const size_t ph = phoff + size_t(k) * phentsize;
    const uint32_t type = u32(ph), offset = u32(ph + 4), vaddr = u32(ph + 8), filesz = u32(ph + 16);
    if (type != 1 || kIterations < vaddr || kIterations + 4 > vaddr + filesz) continue;
    const size_t at = size_t(offset) + (kIterations - vaddr);
    if (at + 4 > f.size()) return false;
    std::memcpy(&f[at], &iterations, 4);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(o);
  }
  return false;
}

bool have_qemu() { return std::system("command -v qemu-system-arm >/dev/null 2>&1") == 0; }

// Wall time of one qemu run of the program to its semihosting exit; < 0 on failure.
double qemu_seconds(const Guest& g, uint32_t iterations, bool icount, const std::string& tmp) {
  const std::string elf = tmp + "/peer.elf";
  if (!write_patched(g, iterations, elf)) return -1;
  const std::string cmd =
      std::string("qemu-system-arm -M versatilepb -cpu ti925t -m 256 -nographic -monitor none ") +
      "-serial none -audiodev none,id=snd0 -semihosting-config enable=on,target=native " +
      (icount ? "-icount shift=0 " : "") + "-device loader,file=" + elf + ",cpu-num=0 >/dev/null 2>&1";
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double t = since(t0);
  return rc == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = BENCH_GUEST_DIR;
  int rounds = 5;
  // Which engines and programs run (all by default): for profiling one of them.
  std::string engines = "core,machine,unicorn,qemu", programs;
  auto listed = [](const std::string& list, const std::string& name) {
    return list.empty() || ("," + list + ",").find("," + name + ",") != std::string::npos;
  };
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: bench_peers [--rounds N] [--guests DIR] [--engines LIST] [--programs LIST]\n"
          "  Runs the four guest programs (peer_*.elf in DIR, default the build's) on the core,\n"
          "  the machine, unicorn and qemu-system-arm, N rounds each (default 5), and prints\n"
          "  `name value unit` lines: MIPS per program and engine, and the core's ratios.\n"
          "  --engines   comma-separated subset of core,machine,unicorn,qemu (default all)\n"
          "  --programs  comma-separated subset of loop,copy,mix_arm,mix_thumb (default all);\n"
          "              the ratios print only when every program and their engines ran\n");
      return 0;
    }
    if (a == "--rounds" && k + 1 < argc) {
      rounds = std::atoi(argv[++k]);
      if (rounds < 1) {
        std::fprintf(stderr, "bench_peers: --rounds needs a count of at least 1\n");
        return 2;
      }
      continue;
    }
    if (a == "--guests" && k + 1 < argc) {
      dir = argv[++k];
      continue;
    }
    if ((a == "--engines" || a == "--programs") && k + 1 < argc) {
      const std::string list = argv[++k];
      const char* known = a == "--engines" ? "core,machine,unicorn,qemu" : "loop,copy,mix_arm,mix_thumb";
      for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        if (!listed(known, name)) {
          std::fprintf(stderr, "bench_peers: %s: unknown name '%s' (known: %s)\n", a.c_str(), name.c_str(),
                       known);
          return 2;
        }
        at = end + 1;
      }
      (a == "--engines" ? engines : programs) = list;
      continue;
    }
    std::fprintf(stderr, "bench_peers: unknown argument '%s' (see --help)\n", a.c_str());
    return 2;
  }
  const bool run_core = listed(engines, "core"), run_machine = listed(engines, "machine"),
             run_uc = listed(engines, "unicorn");
  const bool qemu = listed(engines, "qemu") && have_qemu();
  if (listed(engines, "qemu") && !qemu)
    std::fprintf(stderr, "bench_peers: no qemu-system-arm: its figures are left out\n");
  char tmpl[] = "/tmp/bench_peers.XXXXXX";
  const char* tmp = mkdtemp(tmpl);
  if (!tmp) {
    std::fprintf(stderr, "bench_peers: cannot make a scratch directory\n");
    return 1;
  }
  double log_uc = 0, log_icount = 0, log_tcg = 0;
  int n_uc = 0, n_q = 0;
  int status = 0;
  for (const Program& p : kPrograms) {
    if (!listed(programs, p.name)) continue;
    Guest g;
    if (!load_guest(dir + "/" + p.file, &g)) return 1;
    // Best of N rounds, the engines taking turns so that a change of load
    // falls on all of them.
    constexpr uint32_t kQemuTimes = 16;
    const uint32_t q_iterations = kQemuTimes * p.iterations;
    const uint64_t insns = on_core(g, p.iterations).instructions;
    const uint64_t insns0 = on_core(g, 0).instructions;
    const uint64_t q_insns = insns0 + kQemuTimes * (insns - insns0);
    double core = 1e30, machine = 1e30, uc = 1e30, tcg = 1e30, icount = 1e30, tcg0 = 1e30, icount0 = 1e30;
    uint64_t machine_insns = 0;
    // Each round starts one engine further on, so that none always runs
    // right after another (a qemu run, say) and takes what it leaves behind.
    std::vector<std::function<void()>> turns;
    if (run_core) turns.push_back([&] { core = std::min(core, on_core(g, p.iterations, false).seconds); });
    if (run_machine)
      turns.push_back([&] {
        const Run m = on_machine(g, p.iterations);
        machine = std::min(machine, m.seconds);
        machine_insns = m.instructions;
      });
    if (run_uc) turns.push_back([&] { uc = std::min(uc, on_unicorn(g, p.iterations).seconds); });
    if (qemu)
      turns.push_back([&] {
        tcg = std::min(tcg, qemu_seconds(g, q_iterations, false, tmp));
        tcg0 = std::min(tcg0, qemu_seconds(g, 0, false, tmp));
        icount = std::min(icount, qemu_seconds(g, q_iterations, true, tmp));
        icount0 = std::min(icount0, qemu_seconds(g, 0, true, tmp));
      });
    for (int r = 0; r < rounds; ++r)
      for (size_t k = 0; k < turns.size(); ++k) turns[(k + size_t(r)) % turns.size()]();
    const double mips_core = double(insns) / core / 1e6, mips_uc = double(insns) / uc / 1e6;
    if (run_core) std::printf("peer.%s.core_mips %.1f Mips\n", p.name, mips_core);
    if (run_machine)
      std::printf("peer.%s.machine_mips %.1f Mips\n", p.name, double(machine_insns) / machine / 1e6);
    if (run_uc) std::printf("peer.%s.unicorn_mips %.1f Mips\n", p.name, mips_uc);
    if (run_core && run_uc) {
      log_uc += std::log(mips_core / mips_uc);
      ++n_uc;
    }
    if (qemu) {
      if (tcg < 0 || icount < 0 || tcg0 < 0 || icount0 < 0 || tcg <= tcg0 || icount <= icount0) {
        std::fprintf(stderr, "bench_peers: qemu did not run %s to its end\n", p.file);
        status = 1;
        continue;
      }
      const double mips_tcg = double(q_insns - insns0) / (tcg - tcg0) / 1e6;
      const double mips_icount = double(q_insns - insns0) / (icount - icount0) / 1e6;
      std::printf("peer.%s.qemu_tcg_mips %.1f Mips\n", p.name, mips_tcg);
      std::printf("peer.%s.qemu_icount_mips %.1f Mips\n", p.name, mips_icount);
      if (!run_core) continue;
      log_tcg += std::log(mips_core / mips_tcg);
      log_icount += std::log(mips_core / mips_icount);
      ++n_q;
    }
  }
  if (n_uc == int(std::size(kPrograms))) std::printf("emu.vs_unicorn %.2f ratio\n", std::exp(log_uc / n_uc));
  if (n_q == int(std::size(kPrograms))) {
    std::printf("emu.vs_qemu_icount %.2f ratio\n", std::exp(log_icount / n_q));
    std::printf("emu.vs_qemu_tcg %.2f ratio\n", std::exp(log_tcg / n_q));
  }
  std::remove((std::string(tmp) + "/peer.elf").c_str());
  rmdir(tmp);
  return status;
}
