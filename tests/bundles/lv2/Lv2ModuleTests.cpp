// The LV2 module as an LV2 host meets it through the raw C interface, with
// no framework in between: what it exports, and what it does with a host
// that lacks a feature (it starts and processes without any of them, and
// crashes on none).

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{

class Lv2Module : public testing::Test
{
protected:
    void SetUp() override
    {
        handle = dlopen (CORIEL_LV2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2_descriptor"));
        ASSERT_NE (entry, nullptr);
        descriptor = entry (0);
        ASSERT_NE (descriptor, nullptr);
        EXPECT_EQ (entry (1), nullptr);
    }

    void TearDown() override
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

TEST_F (Lv2Module, ExportsTheEntryPointsOnly)
{
    EXPECT_STREQ (descriptor->URI, CORIEL_LV2_URI);
    EXPECT_NE (dlsym (handle, "lv2ui_descriptor"), nullptr);

    // Internal symbols (the processor, the C++ library's) must not leak out
    // of the module.
    EXPECT_EQ (dlsym (handle, "createPluginFilter"), nullptr);
    EXPECT_EQ (dlsym (handle, "_ZNSt19_Sp_make_shared_tag5_S_tiEv"), nullptr);
}

//==============================================================================
// A host's features: the plug-in needs none. The URID map serves the
// options (the largest block) and the state; the options and the promise of
// bounded blocks it takes where given. Without the map it still starts and
// processes, and its state calls answer that the map is missing.

std::vector<std::string> uris;

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t n = 0; n < uris.size(); ++n)
        if (uris[n] == uri)
            return (LV2_URID) n + 1;

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

struct HostFeatures
{
    bool map = true, boundedBlockLength = true, options = true, maxBlockLength = true;
};

/** The feature list a host passes to instantiate, without what `host` lacks. */
class FeatureList
{
public:
    explicit FeatureList (HostFeatures host)
        : options { { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, host.maxBlockLength ? LV2_BUF_SIZE__maxBlockLength : LV2_BUF_SIZE__minBlockLength),
                      sizeof (maxBlock), mapUri (nullptr, "http://lv2plug.in/ns/ext/atom#Int"), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } }
    {
        if (host.map)
            features.push_back (&mapFeature);
        if (host.boundedBlockLength)
            features.push_back (&boundedFeature);
        if (host.options)
            features.push_back (&optionsFeature);
        features.push_back (nullptr);
    }

    FeatureList (const FeatureList&) = delete;
    FeatureList& operator= (const FeatureList&) = delete;

    const LV2_Feature* const* get() const { return features.data(); }

private:
    const int32_t maxBlock = 512;
    LV2_URID_Map map { nullptr, mapUri };
    const LV2_Options_Option options[2];
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    std::vector<const LV2_Feature*> features;
};

struct FeatureCase
{
    const char* name;
    HostFeatures host;
    bool passesNoList = false; // no feature list at all, where the standard asks for an empty one
};

std::ostream& operator<< (std::ostream& out, const FeatureCase& c) { return out << c.name; }

class Lv2ModuleHost : public Lv2Module, public testing::WithParamInterface<FeatureCase>
{
};

/** What the plug-in's save answers, storing into nothing. */
LV2_State_Status saveStatus (const LV2_Descriptor& descriptor, LV2_Handle instance, const LV2_Feature* const* features)
{
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));

    if (state == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    const auto store = [] (LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) { return LV2_STATE_SUCCESS; };
    return state->save (instance, store, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
}

TEST_P (Lv2ModuleHost, StartsAndProcessesWithAnyFeatureMissing)
{
    const auto& c = GetParam();
    const FeatureList features (c.host);

    testing::internal::CaptureStderr();
    const auto instance = descriptor->instantiate (descriptor, 48000.0, CORIEL_LV2_BUNDLE_PATH "/", c.passesNoList ? nullptr : features.get());
    const auto said = testing::internal::GetCapturedStderr();

    ASSERT_NE (instance, nullptr) << said;
    EXPECT_EQ (said, "");

    // An impulse in: the stereo image the plug-in makes of it comes out.
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f), outLeft (4096, 0.0f), outRight (4096, 0.0f);
    left[0] = 1.0f;
    float* audio[] { left.data(), right.data(), outLeft.data(), outRight.data() };

    for (uint32_t port = 0; port < 4; ++port)
        descriptor->connect_port (instance, port, audio[port]);

    descriptor->activate (instance);
    descriptor->run (instance, (uint32_t) left.size());
    descriptor->deactivate (instance);

    const auto heard = [] (const std::vector<float>& out) { return std::any_of (out.begin(), out.end(), [] (float x) { return x != 0.0f; }); };
    EXPECT_TRUE (heard (outLeft) && heard (outRight)) << "no output";

    EXPECT_EQ (saveStatus (*descriptor, instance, features.get()), c.host.map && ! c.passesNoList ? LV2_STATE_SUCCESS : LV2_STATE_ERR_NO_FEATURE);
    descriptor->cleanup (instance);
}

INSTANTIATE_TEST_SUITE_P (Features, Lv2ModuleHost, testing::Values (
    FeatureCase { "Everything", {} },
    FeatureCase { "NoUridMap", { false, true, true, true } },
    FeatureCase { "NoUridMapNorOptions", { false, false, false, false } },
    FeatureCase { "NoBoundedBlockLength", { true, false, true, true } },
    FeatureCase { "NoOptions", { true, true, false, true } },
    FeatureCase { "NoMaximumBlockLength", { true, true, true, false } },
    FeatureCase { "NoFeatureList", {}, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The editor needs the instance itself and a window to live in; a host that
// offers neither gets no editor and a line saying why, never a crash.
TEST_F (Lv2Module, TheEditorNeedsInstanceAccessAndAParentWindow)
{
    const auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2ui_descriptor"));
    ASSERT_NE (uiEntry, nullptr);
    const auto* ui = uiEntry (0);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (std::string (ui->URI), std::string (CORIEL_LV2_URI) + ":UI");

    const FeatureList features (HostFeatures {});
    LV2UI_Widget widget = nullptr;
    testing::internal::CaptureStderr();
    const auto editor = ui->instantiate (ui, CORIEL_LV2_URI, CORIEL_LV2_BUNDLE_PATH "/", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                         nullptr, &widget, features.get());
    const auto said = testing::internal::GetCapturedStderr();

    EXPECT_EQ (editor, nullptr);
    EXPECT_NE (said.find ("cannot show the editor"), std::string::npos) << said;
}

// The framework's threads (the message thread an instance starts) end on
// their own: when the last instance is cleaned up, the thread has told its
// owner it ended but is still returning through the module's code, and a
// host that unloads the module right then (as lilv does with the last
// instance) would pull that code from under it. So the module, once opened,
// stays loaded for the life of the host's process.
TEST_F (Lv2Module, StaysLoadedAfterItsLastInstanceAndTheHostClosingIt)
{
    const FeatureList features (HostFeatures {});
    const auto instance = descriptor->instantiate (descriptor, 48000.0, CORIEL_LV2_BUNDLE_PATH "/", features.get());
    ASSERT_NE (instance, nullptr);
    descriptor->cleanup (instance);

    const auto closed = dlclose (std::exchange (handle, nullptr));
    ASSERT_EQ (closed, 0) << dlerror();

    auto* stillOpen = dlopen (CORIEL_LV2_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE (stillOpen, nullptr) << "the module was unloaded";
    if (stillOpen != nullptr)
        dlclose (stillOpen);
}

} // namespace
