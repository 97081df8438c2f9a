// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 plugin: through jalv on the JACK server named by
// JACK_DEFAULT_SERVER, beside a peer plugin run the same way (x42's
// velocity gamma, when given), each measured by the same probe client in
// the loop topology at 1,000 and 10,000 notes a second and with a burst of
// notes in one period; then the cost of the plugin's run() per event,
// in-process through the tests' lilv host, at 10,000 events a second in
// cycles of 64 frames, with the curve as it stands and with a control
// changed every cycle.
//
// Usage: bench_lv2 --jalv-console PATH [--peer URI] [--seconds S] [--burst N] [--log DIR]
#include "bench_report.h"
#include "child_process.h"
#include "jack_probe.h"
#include "probe_runs.h"

#include "curve/lv2_preset.h"
#include "plugins/lv2/lv2_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The two loop rates; each subject's runs[i] holds the run made at Rates[i], and the reports label
// them with the same index.
constexpr double Rates[2] = {1000, 10000};

// Filled by ParseOptions; burst is the count of notes sent with rate 0, the burst run, and logDir
// receives jalv's output file.
struct Options {
    std::string jalvConsole;
    std::string peer;
    std::string logDir = ".";
    double seconds = 10;
    std::size_t burst = 2700;
};

// One plugin under test; measured turns true only after both rate runs and the burst have been
// taken, so the reports and the exit code leave out a subject whose jalv never connected.
struct Subject {
    Subject(std::string name, std::string uri, bool ownBundle) : name(std::move(name)), uri(std::move(uri)), ownBundle(ownBundle) {}

    std::string name;
    std::string uri;
    bool ownBundle = false; // the build tree's bundle alone, else the system's plugins
    bool measured = false;
    NoteRun runs[2];
    NoteRun burst;
};

// Connects the probe through the client's MIDI ports, whatever their names:
// JACK refuses every pair but an output to an input of the same type.
bool ConnectThrough(JackProbe& probe, const std::string& client)
{
    // Polls for up to 20 seconds because the client's ports may not exist yet when it joins;
    // failed connections of the wrong direction or type are expected, and in/out stay true once
    // any one succeeds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        bool in = false;
        bool out = false;
        for (const std::string& port : probe.allPorts()) {
            // rfind at position 0 is a prefix test: only ports named "bench-lv2:..." are tried.
            if (port.rfind(client + ":", 0) != 0)
                continue;
            in = in || probe.connectPorts(probe.outputPort(), port);
            out = out || probe.connectPorts(port, probe.inputPort());
        }
        if (in && out)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void Measure(JackProbe& probe, Subject& subject, const Options& options)
{
    std::printf("-- %s in jalv\n", subject.name.c_str());
    const std::string client = "bench-lv2";
    ChildProcess jalv;
    std::vector<std::string> environment;
    if (subject.ownBundle)
        environment.push_back("LV2_PATH=" VELOMORPH_LV2_PATH);
    // The log name carries the period and the subject kind, e.g. "jalv-256-velomorph.out" for a
    // 256-frame period.
    jalv.start(options.jalvConsole, {"-x", "-n", client, subject.uri}, environment,
               ChildProcess::Output::FileWithErrors, options.logDir + "/jalv-" + std::to_string(probe.periodFrames())
                   + "-" + (subject.ownBundle ? "velomorph" : "peer") + ".out");
    // Returning here leaves measured false, which main turns into exit code 1 for the own plugin.
    if (!probe.waitForClientJoined(client, 20s) || !ConnectThrough(probe, client)) {
        std::printf("%s: jalv did not connect\n", subject.name.c_str());
        return;
    }
    // A second between connecting and the first timed note.
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < 2; ++i) {
        subject.runs[i] = MeasureNotes(probe, Rates[i], static_cast<std::size_t>(Rates[i] * options.seconds));
        PrintNoteRun(subject.name, std::to_string(static_cast<int>(Rates[i])) + "/s", subject.runs[i]);
    }
    // Rate 0 asks MeasureNotes for the burst: all options.burst notes at once rather than paced.
    subject.burst = MeasureNotes(probe, 0, options.burst);
    PrintNoteRun(subject.name, "burst " + std::to_string(options.burst), subject.burst);
    subject.measured = true;
    if (!jalv.stop())
        std::printf("%s: jalv did not end cleanly when asked\n", subject.name.c_str());
    // The next subject's jalv registers under the same client name.
    std::this_thread::sleep_for(500ms);
}

// Nanoseconds of run() per event at 10,000 events a second in cycles of 64
// frames at 48 kHz (13 or 14 notes a cycle), over `cycles` cycles.
double RunCostPerEvent(bool changePorts, std::size_t cycles)
{
    Lv2TestHost host;
    // 10000 * 64 / 48000 = 13.33 events per 64-frame cycle.
    constexpr double EventsPerCycle = 10000.0 * 64 / 48000;
    std::vector<std::vector<MidiEvent>> inputs(3);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Whole events up to the end of cycle k minus those up to its start: 13, 13 and 14 for k =
        // 0, 1, 2, so three cycles carry 40 events, exactly 10,000 a second.
        const auto count = static_cast<std::size_t>(EventsPerCycle * static_cast<double>(k + 1))
            - static_cast<std::size_t>(EventsPerCycle * static_cast<double>(k));
        // Note-ons spread over the cycle by frame offset i * 64 / count (0, 4, 9, ... 59 for 13
        // events), with distinct notes and velocities.
        for (std::size_t i = 0; i < count; ++i)
            inputs[k].push_back({static_cast<std::int64_t>(i * 64 / count),
                                 {0x90, static_cast<std::uint8_t>(36 + i), static_cast<std::uint8_t>(1 + (i * 9) % 127)}});
    }
    std::chrono::nanoseconds total{0};
    std::size_t events = 0;
    for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
        const std::vector<MidiEvent>& in = inputs[cycle % inputs.size()];
        host.SetInput(in);
        if (changePorts)
            host.SetControl("out1", static_cast<float>(cycle % 128));
        // Only RunCycle is timed; loading the input and changing the control stay outside the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        host.RunCycle(64);
        total += std::chrono::steady_clock::now() - start;
        events += in.size();
    }
    return static_cast<double>(total.count()) / static_cast<double>(events);
}

std::string Distribution(const NoteRun& r)
{
    return std::to_string(r.exactlyOnePeriod) + " of " + std::to_string(r.sent) + " at 1.000 period, p50/max "
        + Periods(r.periods.p50) + "/" + Periods(r.periods.max) + ", lost " + std::to_string(r.lost());
}

std::string BurstFigure(const NoteRun& r)
{
    // substr(0, 5) cuts the period count to five characters of its text.
    return std::to_string(r.received) + " of " + std::to_string(r.sent) + (r.inOrder ? " in order" : " back")
        + ", last after " + Periods(r.spanPeriods).substr(0, 5) + " periods";
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    // Arguments are read as flag/value pairs; any unknown flag rejects the whole command line.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--jalv-console") == 0)
            options.jalvConsole = argv[i + 1];
        else if (std::strcmp(argv[i], "--peer") == 0)
            options.peer = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            options.seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--burst") == 0)
            options.burst = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--log") == 0)
            options.logDir = argv[i + 1];
        else
            return std::nullopt;
    }
    // An even argc means an odd count of arguments, a flag left without its value; the jalv path
    // is the one required option.
    if (options.jalvConsole.empty() || argc % 2 == 0)
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = ParseOptions(argc, argv);
    // The JACK server is taken from JACK_DEFAULT_SERVER only, so without it nothing runs and the
    // exit code is 2.
    if (!options || !std::getenv("JACK_DEFAULT_SERVER")) {
        std::fprintf(stderr,
                     "usage: JACK_DEFAULT_SERVER=NAME %s --jalv-console PATH [--peer URI] [--seconds S] [--burst N] "
                     "[--log DIR]\n",
                     argv[0]);
        return 2;
    }
    std::vector<Subject> subjects;
    subjects.emplace_back("velomorph.lv2", std::string(Lv2PluginUri), true);
    if (!options->peer.empty())
        subjects.emplace_back("x42 peer", options->peer, false);
    jack_nframes_t period = 0;
    {
        // The probe lives only in this block, so it is gone before the in-process run()
        // measurements start.
        JackProbe probe("bench-probe");
        period = probe.periodFrames();
        std::printf("== LV2 in jalv over JACK: dummy driver, synchronous, %u Hz, period %u frames\n",
                    probe.sampleRate(), period);
        for (Subject& subject : subjects)
            Measure(probe, subject, *options);
    }
    std::printf("-- run() in-process, 10,000 events a second in cycles of 64 frames\n");
    // 48000 / 64 = 750 cycles a second, times 60.
    constexpr std::size_t Cycles = 750 * 60; // a minute of cycles
    const double steady = RunCostPerEvent(false, Cycles);
    const double changing = RunCostPerEvent(true, Cycles);
    std::printf("%-18s %-14s %.1f ns per event; with a control changed every cycle %.1f ns\n", "velomorph.lv2",
                "run()", steady, changing);

    const Subject& own = subjects.front();
    // The peer's figures appear beside ours only when its jalv connected and all its runs were
    // taken.
    const Subject* peer = subjects.size() > 1 && subjects[1].measured ? &subjects[1] : nullptr;
    const std::string at = "JACK p" + std::to_string(period) + ", LV2 in jalv, ";
    if (own.measured) {
        for (int i = 0; i < 2; ++i) {
            const NoteRun& r = own.runs[i];
            // Passes only when every note sent came back, all of them after exactly one period.
            ReportTarget(at + "loop " + std::to_string(static_cast<int>(Rates[i])) + "/s, every reply at 1.000 period",
                         r.sent > 0 && r.lost() == 0 && r.exactlyOnePeriod == r.sent, Distribution(r),
                         peer ? "x42 peer: " + Distribution(peer->runs[i]) : "x42 peer not measured");
        }
        ReportTarget(at + "burst of " + std::to_string(options->burst) + " in one period, all back in order",
                     own.burst.sent == options->burst && own.burst.inOrder, BurstFigure(own.burst),
                     peer ? "x42 peer: " + BurstFigure(peer->burst) : "x42 peer not measured");
    }
    // Nanoseconds per event divided by 1000 to compare against the 1 µs ceiling.
    ReportUpperTarget("LV2 run() per event at 10,000 events/s, period 64", steady / 1000.0, 1.0, "us",
                      "a control changed every cycle: " + std::to_string(changing / 1000.0).substr(0, 5) + " us");
    // Fails when the own plugin could not be measured in jalv, even though the run() figures were
    // printed.
    return own.measured ? 0 : 1;
}
