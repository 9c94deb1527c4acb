// The command-line host's parts that need no component: the command line, name and value matching,
// the demo material and the all-or-nothing output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "UserError.h"
#include "audio/AtomicOutput.h"
#include "commands/BatchRender.h"
#include "commands/CommandLine.h"
#include "commands/DemoMaterial.h"
#include "commands/NameMatch.h"
#include "commands/StripSettings.h"
#include "support/CommandRun.h"
#include "support/Signals.h"
#include "support/TemporaryFolder.h"

using namespace vostral;
namespace fs = std::filesystem;

namespace {

// Parses a command line, keeping CLI11's messages off the test output.
std::optional<int> parse(CommandLine& line, std::vector<std::string> arguments) {
    // The list arrives by value, so the program name can be put in front without changing the
    // caller's copy. The tests therefore give only what follows `vostral` on the command line.
    arguments.insert(arguments.begin(), "vostral");
    // gtest allows one open capture per stream, so both are ended before returning. The captured
    // text is thrown away; a test that needs the message calls line.parse() itself, as the tempo
    // test does.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto status = line.parse(arguments);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return status;
}

// Builds one entry by hand. The default value is simply the minimum, so don't rely on it in a test
// that cares about defaults.
ParameterInfo parameter(UInt32 id, const char* name, float lo, float hi, AudioUnitParameterUnit unit,
                        std::vector<std::string> strings = {}, bool readOnly = false) {
    ParameterInfo p;
    p.id = id;
    p.name = name;
    p.minValue = lo;
    p.maxValue = hi;
    p.defaultValue = lo;
    p.unit = unit;
    p.valueStrings = std::move(strings);
    p.readOnly = readOnly;
    return p;
}

// A few parameters shaped like the strip's: generic, dB, seconds with a float minimum, indexed, meter.
const std::vector<ParameterInfo>& someParameters() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The ids have gaps on purpose of use: LEVEL has id 3 but sits at index 1, so code that mixed
    // up id and position would fail the tests.
    static const std::vector<ParameterInfo> list = {
        parameter(1, "DRIVE", 0, 60, kAudioUnitParameterUnit_Generic),
        parameter(3, "LEVEL", -12, 12, kAudioUnitParameterUnit_Decibels),
        parameter(17, "OPTO MODE", 0, 1, kAudioUnitParameterUnit_Indexed, {"Comp", "Limit"}),
        parameter(37, "REVERB DECAY", 0.3f, 8, kAudioUnitParameterUnit_Seconds),
        parameter(40, "DELAY TIME", 0, 6, kAudioUnitParameterUnit_Indexed,
                  {"1/16", "1/16D", "1/8", "1/8D", "1/4", "1/4D", "1/2"}),
        parameter(47, "GR METER", -40, 0, kAudioUnitParameterUnit_Decibels, {}, true),
    };
    return list;
}

// Turns a refusal into its sentence for comparison. Only UserError is caught; another exception
// goes on to gtest and fails the test. When nothing is thrown, the text returned matches no
// expected sentence, so a missing refusal shows up as a mismatch.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no error)";
}

// gtest builds a new fixture for each test, so each starts with its own folder and may count what
// is in it.
class AtomicOutputFile : public testing::Test {
  protected:
    std::vector<std::string> entries() const {
        // Dot files are listed too, which is how the tests see the temporary file. The order of a
        // directory_iterator is unspecified, hence the sort before any comparison with a list.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Must stay declared before `dir`: members are initialised in order of declaration, and `dir`
    // reads its path from here.
    testing_support::TemporaryFolder scratch{"vostral-parts"};
    const fs::path dir = scratch.path();
};

}  // namespace

TEST(CommandLine, RenderTakesEveryOptionInAnyOrder) {
    CommandLine line;
    // parse() gives an optional exit status. Empty means the line was accepted and the command
    // should run, so EXPECT_FALSE checks for "no status", not for status 0.
    EXPECT_FALSE(
        parse(line, {"render",   "--set",    "DRIVE=3",       "in.wav",  "--set",      "OPTO MODE=Limit",
                     "out.flac", "--preset", "Rap Vocal",     "--state", "s.aupreset", "--monitor",
                     "--tempo",  "90",       "--block",       "64",      "--no-align", "--format",
                     "24",       "--bundle", "/b/V.component"}));
    ASSERT_EQ(line.command(), CommandLine::Command::Render);
    const RenderCommand& r = line.render();
    EXPECT_EQ(r.input, "in.wav");
    EXPECT_EQ(r.output, "out.flac");
    // A repeated --set adds to the list in the order typed, even with the file names standing
    // between the two.
    EXPECT_EQ(r.settings.sets, (std::vector<std::string>{"DRIVE=3", "OPTO MODE=Limit"}));
    EXPECT_EQ(r.settings.preset, "Rap Vocal");
    EXPECT_EQ(r.settings.stateFile, "s.aupreset");
    EXPECT_TRUE(r.options.monitor);
    EXPECT_FALSE(r.options.align);
    EXPECT_EQ(r.options.blockFrames, 64u);
    EXPECT_EQ(r.options.tempo, 90.0);
    EXPECT_EQ(r.format, SampleFormat::Pcm24);
    EXPECT_EQ(line.bundle(), "/b/V.component");
}

TEST(CommandLine, DefaultsAreOfflineAlignedBlocksOf512At120Bpm) {
    CommandLine line;
    EXPECT_FALSE(parse(line, {"render", "a.wav", "b.wav"}));
    EXPECT_FALSE(line.render().options.monitor);
    EXPECT_TRUE(line.render().options.align);
    EXPECT_EQ(line.render().options.blockFrames, 512u);
    EXPECT_EQ(line.render().options.tempo, 120.0);
    // The format stays empty rather than taking a default, so a caller can tell "not given" from a
    // chosen format.
    EXPECT_FALSE(line.render().format.has_value());
    // "/Vostral.component" is 18 characters long. Only this tail is compared, which leaves the
    // folder in front of it open.
    EXPECT_EQ(line.bundle().substr(line.bundle().size() - 18), "/Vostral.component");
}

TEST(CommandLine, OtherCommandsAndTheirArguments) {
    CommandLine save;
    EXPECT_FALSE(parse(save, {"state", "save", "x.aupreset", "--preset", "3", "--set", "EQ=Off"}));
    EXPECT_EQ(save.command(), CommandLine::Command::StateSave);
    EXPECT_EQ(save.stateSave().file, "x.aupreset");
    // The preset is kept as typed, so "3" is still text here; StripSettings::resolvePreset is what
    // tells a number from a name.
    EXPECT_EQ(save.stateSave().settings.preset, "3");
    CommandLine show;
    EXPECT_FALSE(parse(show, {"state", "show", "x.aupreset"}));
    EXPECT_EQ(show.command(), CommandLine::Command::StateShow);
    CommandLine demo;
    EXPECT_FALSE(parse(demo, {"demo", "--out", "d", "--seconds", "2"}));
    EXPECT_EQ(demo.demo().directory, "d");
    EXPECT_EQ(demo.demo().seconds, 2.0);
    CommandLine demoDefault;
    EXPECT_FALSE(parse(demoDefault, {"demo"}));
    EXPECT_EQ(demoDefault.demo().directory, "out/demo");
    CommandLine params;
    EXPECT_FALSE(parse(params, {"params"}));
    EXPECT_EQ(params.command(), CommandLine::Command::Params);
}

TEST(CommandLine, UsageErrorsStopWithStatus2AndHelpWith0) {
    // The empty list is `vostral` with no command at all. -j and --suffix are refused beside a
    // plain IN and OUT but accepted with --out-dir, as the batch test below shows. An explicit -j
    // 0 is refused even though 0 is the stored value when -j is left out.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"render", "in.wav"},
        {"render", "in.wav", "out.wav", "--format", "32"},
        {"render", "in.wav", "out.wav", "--block", "0"},
        {"render", "in.wav", "out.wav", "--block", "65537"},
        {"render", "in.wav", "out.wav", "--tempo", "-5"},
        {"render", "in.wav", "out.wav", "extra.wav"},
        {"render", "in.wav", "out.wav", "-j", "2"},
        {"render", "in.wav", "out.wav", "--suffix", "-x"},
        {"render", "a.wav", "b.wav", "--out-dir", "d", "-j", "0"},
        {"render", "in.wav", "out.wav", "--bogus"},
        {"state"},
        {"frobnicate"},
    };
    for (const auto& arguments : wrong) {
        CommandLine line;
        // An empty optional never equals a number, so a line that is wrongly accepted fails here
        // as well as one with another status.
        EXPECT_EQ(parse(line, arguments), CommandLine::kUsageError) << testing::PrintToString(arguments);
    }
    CommandLine help;
    // Help also stops the program, so it must give an optional that holds 0, not an empty one.
    EXPECT_EQ(parse(help, {"render", "--help"}), 0);
}

TEST(CommandLine, TempoMustBeOneTheDelayCanPlay) {
    // 29.9 and 15001 lie just outside the range, 1e400 overflows a double, and 120bpm has text
    // after a valid number. NaN needs its own care: it is neither below 30 nor above 15000, so a
    // check that only asks those two questions would let it through.
    for (const char* tempo :
         {"nan", "inf", "-inf", "0", "-120", "29.9", "15001", "1e400", "fast", "120bpm"}) {
        CommandLine line;
        testing::internal::CaptureStderr();
        const auto status = line.parse({"vostral", "render", "in.wav", "out.wav", "--tempo", tempo});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, CommandLine::kUsageError) << tempo;
        // The sentence must repeat the argument as typed: 1e400 has to appear as "1e400", not as
        // the infinity it might convert to.
        EXPECT_NE(err.find("the tempo must be 30 to 15000 BPM, not " + std::string(tempo)), std::string::npos)
            << err;
    }
    // Both ends of the range are allowed.
    for (const char* tempo : {"30", "96.5", "15000"}) {
        CommandLine line;
        EXPECT_FALSE(parse(line, {"render", "in.wav", "out.wav", "--tempo", tempo})) << tempo;
        EXPECT_EQ(line.render().options.tempo, std::stod(tempo));
    }
}

TEST(CommandLine, ManyInputsGoToAFolderOnWorkers) {
    CommandLine batch;
    EXPECT_FALSE(parse(batch, {"render", "a.wav", "b/c.flac", "d.aiff", "--out-dir", "out", "-j", "3",
                               "--suffix", "-strip", "--preset", "2"}));
    const RenderCommand& r = batch.render();
    EXPECT_TRUE(r.batch());
    // With --out-dir every positional argument is an input; without it the second one is the
    // output.
    EXPECT_EQ(r.inputs, (std::vector<std::string>{"a.wav", "b/c.flac", "d.aiff"}));
    EXPECT_EQ(r.outDirectory, "out");
    EXPECT_EQ(r.jobs, 3u);
    EXPECT_EQ(r.suffix, "-strip");
    EXPECT_EQ(r.settings.preset, "2");

    CommandLine one;
    EXPECT_FALSE(parse(one, {"render", "take.wav", "--out-dir", "out", "--overwrite-input"}));
    // A single file is enough once --out-dir is given, while the same line without it is a usage
    // error.
    EXPECT_EQ(one.render().inputs, std::vector<std::string>{"take.wav"});
    EXPECT_EQ(one.render().jobs, 0u);  // one per core
    EXPECT_TRUE(one.render().overwriteInput);

    struct Case {
        const char *input, *directory, *suffix, *output;
    };
    // The input's folders are dropped and the suffix goes before the last extension only:
    // lead.take.flac splits into lead.take and .flac. The dot in dir.v2 belongs to a folder, and
    // the leading dot of .hidden starts a name, not an extension, so the suffix goes at the end
    // there.
    const Case names[] = {
        {"takes/lead.wav", "out", "", "out/lead.wav"},
        {"lead.take.flac", "out/", "-strip", "out/lead.take-strip.flac"},
        {"noextension", "out", "-x", "out/noextension-x"},
        {"dir.v2/.hidden", "o", "-x", "o/.hidden-x"},
    };
    for (const Case& c : names) EXPECT_EQ(BatchRender::outputFor(c.input, c.directory, c.suffix), c.output);
}

TEST(NameMatch, FindsIgnoringCaseAndSuggestsCloseNames) {
    const std::vector<std::string> names = {"DRIVE",        "GATE",   "GATE RANGE",
                                            "GATE RELEASE", "EQ LOW", "OPTO MODE"};
    // The whole name has to match: GATE at index 1 is a prefix of the typed text and must not win.
    // A near miss gives -1 and is left to closeMatches.
    EXPECT_EQ(NameMatch::find("gate range", names), 2);
    EXPECT_EQ(NameMatch::find("GATE RANG", names), -1);
    struct Case {
        const char* typed;
        std::vector<std::string> expected;
    };
    // Counting edits alone would not satisfy this table: RELEASE is five characters short of GATE
    // RELEASE, and XYZZY is also five changes from DRIVE, yet only the first may give a
    // suggestion.
    const Case cases[] = {
        {"DRIV", {"DRIVE"}},            // a letter left out
        {"drvie", {"DRIVE"}},           // two letters swapped
        {"GATE RANG", {"GATE RANGE"}},  // closest first
        {"RELEASE", {"GATE RELEASE"}},  // a word left out
        {"OPTOMODE", {"OPTO MODE"}},    // a space left out
        {"XYZZY", {}},                  // nothing like it
    };
    for (const Case& c : cases) EXPECT_EQ(NameMatch::closeMatches(c.typed, names, 1), c.expected) << c.typed;
    EXPECT_EQ(NameMatch::quotedList({"A", "B", "C"}), "\"A\", \"B\" or \"C\"");
}

TEST(StripSettings, ParsesNamesValuesAndValueStrings) {
    struct Case {
        const char* text;
        UInt32 id;
        float value;
    };
    // 1/4 must be matched as a value string, giving its index 4, before it is read as a number,
    // which would stop at 1. The typed 0.3 has to be compared as a float: 0.3f is slightly above
    // 0.3 in double precision, so a check in double would refuse the minimum itself.
    const Case cases[] = {
        {"DRIVE=24", 1, 24.0f},
        {"drive = 60", 1, 60.0f},       // any case, spaces around '=', the maximum itself
        {"LEVEL=-3 dB", 3, -3.0f},      // the parameter's own unit may follow
        {"opto mode=limit", 17, 1.0f},  // value strings in any case
        {"OPTO MODE=0", 17, 0.0f},      // or the index
        {"DELAY TIME=1/4", 40, 4.0f},
        {"REVERB DECAY=0.3", 37, 0.3f},  // the float minimum, typed as a decimal
    };
    for (const Case& c : cases) {
        const ParameterSetting s = StripSettings::parseSetting(c.text, someParameters());
        EXPECT_EQ(s.id, c.id) << c.text;
        EXPECT_EQ(s.value, c.value) << c.text;
    }
}

TEST(StripSettings, RefusesWithOneSentenceNamingTheWayOut) {
    const auto& params = someParameters();
    // The unit in a sentence comes from the parameter: dB for LEVEL, s for REVERB DECAY, none for
    // the generic DRIVE. A bad number and a number out of range get different sentences, and nan
    // counts as not a number. A suggestion appears only when a name is close enough; otherwise the
    // sentence says where to look or what is allowed.
    const std::pair<const char*, const char*> cases[] = {
        {"DRIVE=75", "DRIVE takes 0 to 60, not 75."},
        {"LEVEL=-13", "LEVEL takes -12 to 12 dB, not -13."},
        {"REVERB DECAY=0.29", "REVERB DECAY takes 0.3 to 8 s, not 0.29."},
        {"DRIV=3", "There is no parameter \"DRIV\"; did you mean \"DRIVE\"?"},
        {"WARMTH=3", "There is no parameter \"WARMTH\"; `vostral params` lists them."},
        {"OPTO MODE=Limt", "OPTO MODE has no value \"Limt\"; did you mean \"Limit\"?"},
        {"OPTO MODE=Soft",
         "OPTO MODE has no value \"Soft\"; it takes \"Comp\" or \"Limit\", or a number from 0 to 1."},
        {"DRIVE=lots", "DRIVE takes a number from 0 to 60, not \"lots\"."},
        {"LEVEL=3 Hz", "LEVEL takes a number from -12 to 12 dB, not \"3 Hz\"."},
        {"DRIVE=nan", "DRIVE takes a number from 0 to 60, not \"nan\"."},
        {"GR METER=-3", "GR METER is a meter that the strip writes itself; it cannot be set."},
        {"DRIVE", "--set takes NAME=VALUE, not \"DRIVE\"."},
        {"DRIVE=", "--set \"DRIVE=\" gives DRIVE no value."},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(errorOf([&] { StripSettings::parseSetting(text, params); }), message);
}

TEST(StripSettings, ResolvesPresetsByNameOrNumber) {
    // The numbers jump from 2 to 12, so a preset's number is not its position in the list.
    const std::vector<PresetInfo> presets = {
        {0, "Init"}, {1, "Lead Vocal - Warm"}, {2, "Lead Vocal - Bright"}, {12, "TRACK - MONITOR"}};
    EXPECT_EQ(StripSettings::resolvePreset("init", presets).factory, 0);
    EXPECT_EQ(StripSettings::resolvePreset("track - monitor", presets).factory, 12);
    EXPECT_EQ(StripSettings::resolvePreset("2", presets).factory, 2);
    // The user's own come after the factory presets, by name in any case.
    const std::vector<std::string> own = {"My Take", "Init"};
    EXPECT_EQ(StripSettings::resolvePreset("my take", presets, own).userName, "My Take");
    // "Init" is in both lists, and the factory preset wins.
    EXPECT_EQ(StripSettings::resolvePreset("init", presets, own).factory, 0);
    // With user presets in the search the sentence says "preset"; without them, below, it says
    // "factory preset".
    EXPECT_EQ(errorOf([&] { StripSettings::resolvePreset("My Tak", presets, own); }),
              "There is no preset \"My Tak\"; did you mean \"My Take\"?");
    EXPECT_EQ(errorOf([&] { StripSettings::resolvePreset("13", presets); }),
              "There is no factory preset number 13; they are numbered 0 to 12.");
    // A name that begins two presets is refused with both suggested; neither is picked.
    EXPECT_EQ(errorOf([&] { StripSettings::resolvePreset("Lead Vocal", presets); }),
              "There is no factory preset \"Lead Vocal\"; did you mean \"Lead Vocal - Warm\" or \"Lead Vocal "
              "- Bright\"?");
    EXPECT_EQ(errorOf([&] { StripSettings::resolvePreset("Metal", presets); }),
              "There is no factory preset \"Metal\"; `vostral presets` lists them.");
}

TEST(DemoMaterial, StereoMaterialWithVoiceSibilantsPlucksAndPauses) {
    const AudioData a = DemoMaterial::make(4.0);
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.sampleRate, 48000.0);
    EXPECT_EQ(a.frames(), 192000u);
    // The louder side has to reach the peak, so the level is judged over both channels together
    // and the quieter side may stay below it.
    EXPECT_NEAR(signals::peak(a.channels[0]) > signals::peak(a.channels[1]) ? signals::peak(a.channels[0])
                                                                            : signals::peak(a.channels[1]),
                DemoMaterial::kPeak, 1e-6);
    // A second call must give the same samples bit for bit, so any noise in the material has to
    // start from a fixed state.
    const AudioData again = DemoMaterial::make(4.0);
    EXPECT_EQ(a.channels, again.channels);

    // Measured in 20 ms windows: silent ones (pauses), hissing ones (sibilants: the sample-to-sample
    // difference, a crude highpass, carries most of the energy), and ones where the sides differ (plucks).
    const int window = 960;
    int silent = 0, hissing = 0, wide = 0;
    for (int at = 0; at + window <= static_cast<int>(a.frames()); at += window) {
        const double level = signals::rms(a.channels[0], at, at + window);
        std::vector<float> diff(static_cast<size_t>(window));
        std::vector<float> side(static_cast<size_t>(window));
        for (int i = 0; i < window; ++i) {
            const size_t n = static_cast<size_t>(at + i);
            diff[static_cast<size_t>(i)] = a.channels[0][n] - (n > 0 ? a.channels[0][n - 1] : 0.0f);
            side[static_cast<size_t>(i)] = a.channels[0][n] - a.channels[1][n];
        }
        if (level < 1e-4) ++silent;
        // For a sine the difference has 2·sin(πf/48000) times the level, which passes 1 at 8 kHz:
        // a 1 kHz tone gives about 0.13. The level test keeps near-silent windows from counting.
        if (level > 0.01 && signals::rms(diff) > level) ++hissing;
        // Equal sides cancel to zero here. A window may count as both hissing and wide.
        if (level > 0.01 && signals::rms(side) > 0.5 * level) ++wide;
    }
    // A tenth of 192000 frames is 19200, so at least 20 of the 200 windows must be silent.
    EXPECT_GE(silent * window, 48000 * 4 / 10);  // a tenth of the piece or more is pause
    EXPECT_GE(hissing, 5);
    EXPECT_GE(wide, 20);
}

TEST_F(AtomicOutputFile, AtomicOutputAppearsOnlyWhenCommitted) {
    const fs::path target = dir / "out.txt";
    {
        // The inner scopes matter: leaving one without commit() is what abandons the output,
        // through the destructor.
        AtomicOutput out(target.string());
        out.write("half", 4);
        EXPECT_EQ(entries().size(), 1u);  // the hidden temporary file
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_TRUE(entries().empty());  // abandoned: nothing left behind

    {
        AtomicOutput out(target.string());
        out.write("whole", 5);
        out.commit();
    }
    // One entry means that commit() also left no temporary file beside the target.
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(testing_support::slurp(target), "whole");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    // A file made by mkstemp is readable by its owner alone, so a finished file must not be left
    // with such a mode. This expects a umask that lets others read, such as 022.
    EXPECT_NE(fs::status(target).permissions() & fs::perms::others_read, fs::perms::none);

    {
        AtomicOutput out(target.string());
        out.write("broken", 6);
    }
    EXPECT_EQ(testing_support::slurp(target), "whole");  // an earlier file survives a failed rewrite
}

TEST_F(AtomicOutputFile, AtomicOutputRefusesUnwritablePathsUpFront) {
    const std::string missing = (dir / "no-such-folder" / "out.wav").string();
    // Nothing is written in these lambdas: the constructor itself has to throw, so a bad path is
    // known before any rendering work is done.
    EXPECT_EQ(errorOf([&] { AtomicOutput out(missing); }),
              "Cannot write " + missing + ": No such file or directory.");
    EXPECT_EQ(errorOf([&] { AtomicOutput out(dir.string()); }),
              "Cannot write " + dir.string() + ": Is a directory.");
    EXPECT_TRUE(entries().empty());
}

TEST_F(AtomicOutputFile, AFileReplacedInPlaceKeepsTheModeGiven) {
    const fs::path target = dir / "take.wav";
    // 0640 is read and write for the owner, read for the group and nothing for others. The mode
    // comes from this argument, since no take.wav exists beforehand.
    AtomicOutput out(target.string(), 0640);
    out.write("new", 3);
    out.commit();
    // The whole mode is compared, so an extra bit fails as surely as a missing one.
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
