#pragma once

// Shared by the benchmark programs: runs the registered cases, keeps each
// one's time per iteration, and prints the ratio lines last.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchutil {

// benchmark::Initialize with the repetitions of all cases run interleaved in
// random order: a slow spell of the machine then falls on a module and its
// floor alike instead of on whichever case ran through it. A flag given on
// the command line still wins.
inline void InitializeInterleaved(int *argc, char **argv)
{
    static std::string flag = "--benchmark_enable_random_interleaving=true";
    static std::vector<char *> args;
    args.assign(argv, argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), flag.data());
    args.push_back(nullptr);
    int n = int(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
}

// Registers a case whose raised error skips it with the error's message: the
// collector keeps the message, and the run fails instead of timing nothing.
template<typename Case, typename... Args>
benchmark::internal::Benchmark *Register(const std::string &name, Case run, Args... args)
{
    return benchmark::RegisterBenchmark(name.c_str(), [run, args...](benchmark::State &state) {
        try {
            run(state, args...);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
        }
    });
}

// Collects real time per iteration (ns), the counters of every case and the
// errors of the cases that failed, while printing the usual console table.
class Collector : public benchmark::ConsoleReporter
{
public:
    // No colours: the ratio lines that follow the table must start clean.
    Collector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const std::string name = r.benchmark_name();
            if (r.error_occurred) {
                errors[name] = r.error_message;
                continue;
            }
            if (r.iterations == 0)
                continue;
            times[name] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
            for (const auto &[key, counter] : r.counters)
                counters[name][key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool has(const std::string &name) const { return times.count(name) != 0; }
    double time(const std::string &name) const { return times.at(name); }
    double counter(const std::string &name, const std::string &key) const
    {
        auto it = counters.find(name);
        if (it == counters.end() || !it->second.count(key))
            return 0;
        return it->second.at(key);
    }

    std::map<std::string, double> times;
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::string> errors;

private:
    static double multiplier(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }
};

// The lines that close every benchmark's output, and the failures that make
// the run exit non-zero.
struct Lines
{
    std::vector<std::string> lines;
    std::vector<std::string> failures;
    void ratio(const std::string &name, double value, double target)
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, "ratio %s %.3f target %.3g", name.c_str(), value, target);
        lines.emplace_back(buf);
    }
    void info(const std::string &name, double value)
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, "info %s %.6g", name.c_str(), value);
        lines.emplace_back(buf);
    }
    void fail(const std::string &message) { failures.push_back(message); }

    // Whether a floor stands beside its module's case: it read at least the
    // rows the module read (each case's "rows" counter). A floor that read no
    // row, or fewer, measured something else; it is recorded as a failure.
    bool stands(const Collector &c, const std::string &module, const std::string &floor)
    {
        const double moduleRows = c.counter(module, "rows"), floorRows = c.counter(floor, "rows");
        if (floorRows > 0 && floorRows >= moduleRows)
            return true;
        char buf[512];
        std::snprintf(buf, sizeof buf, "the floor %s read %.0f rows, the module's %s %.0f", floor.c_str(), floorRows,
                      module.c_str(), moduleRows);
        fail(buf);
        return false;
    }

    // The module's time over its floor's, or their counter timeKey when
    // given; nothing from a floor that does not stand. Cases that did not
    // run (a filter, or an error already recorded) give no ratio.
    void floorRatio(const Collector &c, const std::string &name, const std::string &module, const std::string &floor,
                    double target, const std::string &timeKey = {})
    {
        if (!c.has(module) || !c.has(floor) || !stands(c, module, floor))
            return;
        const double m = timeKey.empty() ? c.time(module) : c.counter(module, timeKey);
        const double f = timeKey.empty() ? c.time(floor) : c.counter(floor, timeKey);
        if (!(m > 0) || !(f > 0)) {
            fail(name + ": nothing measured in " + module + " or " + floor);
            return;
        }
        ratio(name, m / f, target);
    }

    // Prints the lines; returns the exit status: 1, with the reasons on
    // standard error, when a case failed or a floor did not stand.
    int finish(const Collector &c)
    {
        for (const auto &[name, message] : c.errors)
            fail(name + ": " + message);
        print();
        for (const std::string &f : failures)
            std::fprintf(stderr, "benchmark failed: %s\n", f.c_str());
        return failures.empty() ? 0 : 1;
    }

    void print() const
    {
        std::fflush(stdout);
        for (const std::string &l : lines)
            std::printf("%s\n", l.c_str());
        std::fflush(stdout);
    }
};

// Bytes the heap holds now: the difference of two readings is what a
// structure built in between keeps.
inline size_t heapInUse()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

}  // namespace benchutil
