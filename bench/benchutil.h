#pragma once

// Shared by the benchmark programs: runs the registered cases, keeps each
// one's time per iteration, and prints the ratio lines last.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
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

// Collects real time per iteration (ns) and the counters of every case while
// printing the usual console table.
class Collector : public benchmark::ConsoleReporter
{
public:
    // No colours: the ratio lines that follow the table must start clean.
    Collector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            const std::string name = r.benchmark_name();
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

private:
    static double multiplier(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }
};

// The lines that close every benchmark's output.
struct Lines
{
    std::vector<std::string> lines;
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
