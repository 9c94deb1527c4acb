// What an LV2 host may hand the plug-in's state restore: its own saved block restores, while data it
// cannot use (random bytes, another magic word, an empty chunk, another atom type) is refused with an
// error status and leaves every parameter as it was.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <random>
#include <string>
#include <vector>

#include "lv2/VostralPorts.h"
#include "support/LV2TestHost.h"

namespace {

using testing_support::LV2Library;
using testing_support::LV2SavedState;
using testing_support::LV2TestInstance;
using testing_support::UridMap;
using zur::lv2::VostralUris;
using Planar = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr uint32_t kDrivePort = 1;

class Lv2StateRestore : public ::testing::Test {
  protected:
    LV2Library library;
    UridMap map;
    void SetUp() override { ASSERT_TRUE(library.loaded()) << library.error(); }

    LV2_URID dataKey() { return map.map(VostralUris::kStateData); }

    // An instance whose DRIVE was moved by the host, so a restore that changed anything shows.
    std::unique_ptr<LV2TestInstance> instanceWithDrive(float drive) {
        auto instance = std::make_unique<LV2TestInstance>(library, VostralUris::kStereo, kRate, 2, &map);
        instance->setPort(kDrivePort, drive);
        instance->activate();
        run(*instance);
        return instance;
    }
    static void run(LV2TestInstance& instance) {
        Planar out;
        instance.run(Planar(2, std::vector<float>(64)), out, 64);
    }
};

TEST_F(Lv2StateRestore, UnusableDataIsRefusedAndChangesNothing) {
    const LV2SavedState valid = instanceWithDrive(12.0f)->save();
    const std::vector<uint8_t> block = valid.values.at(dataKey()).bytes;

    std::vector<uint8_t> random(block.size());
    std::mt19937 generator(33);
    for (uint8_t& byte : random) byte = static_cast<uint8_t>(generator());
    std::vector<uint8_t> wrongMagic = block;
    wrongMagic[0] ^= 0x20;
    std::vector<uint8_t> cutEntry(block.begin(), block.end() - 3);

    const struct {
        const char* name;
        LV2_URID type;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"random bytes", map.map(LV2_ATOM__Chunk), random},
        {"wrong magic", map.map(LV2_ATOM__Chunk), wrongMagic},
        {"empty chunk", map.map(LV2_ATOM__Chunk), {}},
        {"an entry cut short", map.map(LV2_ATOM__Chunk), cutEntry},
        {"wrong atom type", map.map(LV2_ATOM__String), block},
    };
    for (const auto& c : cases) {
        const auto target = instanceWithDrive(33.0f);
        const LV2SavedState before = target->save();
        LV2SavedState state = valid;
        state.values[dataKey()] = {c.type, c.bytes};
        EXPECT_NE(target->restore(state), LV2_STATE_SUCCESS) << c.name;
        run(*target);
        EXPECT_EQ(target->save().values.at(dataKey()).bytes, before.values.at(dataKey()).bytes)
            << c.name << " changed the parameters";
    }
}

TEST_F(Lv2StateRestore, ValidStateStillRestores) {
    const LV2SavedState saved = instanceWithDrive(12.0f)->save();
    const auto target = instanceWithDrive(33.0f);
    ASSERT_EQ(target->restore(saved), LV2_STATE_SUCCESS);
    run(*target);
    EXPECT_EQ(target->save().values.at(dataKey()).bytes, saved.values.at(dataKey()).bytes);
}

}  // namespace
