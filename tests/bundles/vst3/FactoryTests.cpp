// The bundle's factory as a VST3 host sees it through the raw interfaces,
// with no framework in between: the module is opened with dlopen and asked
// for its classes.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

using namespace Steinberg;

namespace
{

std::filesystem::path moduleBinary()
{
    return std::filesystem::path (CORIEL_BUNDLE_PATH) / CORIEL_BUNDLE_MODULE;
}

/** Opens the module as a host does: dlopen, ModuleEntry, GetPluginFactory; and closes it again. */
class Module
{
public:
    Module()
    {
        handle = dlopen (moduleBinary().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")); entry != nullptr)
            entered = entry (handle);

        using GetFactory = IPluginFactory* (*) ();
        if (auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")); get != nullptr && entered)
            factory = get();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

using ClassId = std::array<unsigned char, 16>;

ClassId classId (std::array<unsigned char, 8> frameworkWords)
{
    // The framework's two fixed words, then the manufacturer and plug-in codes.
    ClassId id {};
    std::memcpy (id.data(), frameworkWords.data(), 8);
    std::memcpy (id.data() + 8, "TolvTcSt", 8);
    return id;
}

struct ExpectedClass
{
    const char* category;
    ClassId cid;
};

// A Linux host looks for the module in the folder named after the machine
// as `uname -m` names it (x86_64-linux, aarch64-linux), and for nothing but
// the bundle's own name in it.
TEST (Factory, ModuleSitsWhereALinuxHostLooksForIt)
{
    utsname machine {};
    ASSERT_EQ (uname (&machine), 0);
    const auto module = moduleBinary();
    EXPECT_EQ (module.parent_path().filename().string(), std::string (machine.machine) + "-linux");
    EXPECT_EQ (module.stem().string(), std::filesystem::weakly_canonical (CORIEL_BUNDLE_PATH).stem().string());
    EXPECT_TRUE (std::filesystem::is_regular_file (module)) << module;
}

TEST (Factory, ModuleExportsTheEntryPointsOnly)
{
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    // Internal symbols (the processor, the framework) must not leak out of the module.
    EXPECT_EQ (dlsym (module.handle, "createPluginFilter"), nullptr);
    EXPECT_EQ (dlsym (module.handle, "_ZNSt19_Sp_make_shared_tag5_S_tiEv"), nullptr);
}

// The framework's threads end on their own: one that has told its owner it
// ended may still be returning through the module's code after ModuleExit,
// so a host's dlclose must leave the module loaded for the life of the
// host's process.
TEST (Factory, ModuleStaysLoadedAfterTheHostClosesIt)
{
    {
        Module module;
        ASSERT_NE (module.factory, nullptr);
    }

    auto* stillOpen = dlopen (moduleBinary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE (stillOpen, nullptr) << "the module was unloaded";
    if (stillOpen != nullptr)
        dlclose (stillOpen);
}

TEST (Factory, FactoryInfoAndTheTwoClasses)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "TOLV Audio Lab");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    const ExpectedClass expected[] = {
        { "Audio Module Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB }) },
        { "Component Controller Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD }) },
    };

    // This framework version also registers a compatibility class after the two.
    const int count = module.factory->countClasses();
    ASSERT_GE (count, 2);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);

    for (int index = 0; index < 2; ++index)
    {
        const auto& e = expected[index];
        PClassInfo basic {};
        ASSERT_EQ (module.factory->getClassInfo (index, &basic), kResultOk);
        EXPECT_STREQ (basic.category, e.category);
        EXPECT_STREQ (basic.name, "TOLV Coriel Stereo");
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (0, std::memcmp (basic.cid, e.cid.data(), 16)) << e.category;

        PClassInfo2 full {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &full), kResultOk);
        EXPECT_STREQ (full.category, e.category);
        EXPECT_STREQ (full.subCategories, "Fx");
        EXPECT_STREQ (full.vendor, "TOLV Audio Lab");
        EXPECT_STREQ (full.version, "0.3.1");
        EXPECT_STREQ (full.sdkVersion, kVstVersionString); // the SDK this framework carries
        EXPECT_EQ (full.classFlags, 0u);
        EXPECT_EQ (full.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (0, std::memcmp (full.cid, e.cid.data(), 16)) << e.category;
    }

    for (int index = 2; index < count; ++index)
    {
        PClassInfo extra {};
        ASSERT_EQ (module.factory->getClassInfo (index, &extra), kResultOk);
        EXPECT_STREQ (extra.category, "Plugin Compatibility Class");
    }

    factory2->release();
}

} // namespace
