// An LV2 host as small as one can be, on lilv (the library Ardour, Carla and
// jalv load LV2 plug-ins with): it loads the built bundle, runs the plug-in
// and reads the patch:Set messages the plug-in sends on its notify port.
// Those messages are all an LV2 host learns of a parameter's value, so they
// must come when the host has no values yet, when it asks (patch:Get), and
// after a restored state, each in the type the bundle's data file declares.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Told to the plug-in as options and used for the run itself, so every run() passes exactly
// blockSize frames and never exceeds the promised maximum.
constexpr double sampleRate = 48000.0;
constexpr int32_t blockSize = 512;
// In bytes: 65536, held as 8192 uint64_t elements in each of the two atom buffers.
constexpr std::size_t atomCapacity = 1 << 16;

const std::string pluginUri = ORVA_LV2_URI;
// What a parameter's URI has in front of its id: the id "threshold" stands for pluginUri +
// ":threshold". Sending adds it, reading strips it.
const std::string parameterPrefix = pluginUri + ":";

// Gives each URI a number, counting from 1 because LV2 reserves 0 for "no URID", and turns numbers
// back into URIs. The host and the plug-in share one instance, so both mean the same thing by a
// number. The lock lets them call it from different threads.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        // The candidate id is worked out before the insertion and dropped if the URI is already
        // known. The first URI gets 1 and lands in uris[0], which is why unmap looks at id - 1.
        const auto [it, added] = ids.try_emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard lock (mutex);
        // Null for 0 and for numbers never handed out. The pointer outlives the lock, since
        // entries are never removed or moved.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // The C callbacks get this object back as their handle, so it has to stay at one address for
    // as long as the plug-in may call them.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle self, const char* uri) {
                                 return static_cast<UridMap*> (self)->map (uri);
                             } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle self, LV2_URID id) {
                                     return static_cast<UridMap*> (self)->unmap (id);
                                 } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // keeps each string where it is
};

struct Value
{
    // NAN when the message's value was neither a Float, an Int nor a Bool.
    double number;
    std::string type; // the atom type's URI
};

using Values = std::map<std::string, Value>; // by parameter id

// The parameters as the bundle's data file describes them.
struct Described
{
    // The declared type's URI, compared as text with Value::type; empty if the data file gives
    // none.
    std::string range;
    double defaultValue;
};

// Loads the plug-in in its constructor, then works block by block: sendSet and sendGet write into
// an input sequence that is always open, and run() closes it, processes one block, collects the
// replies and opens the next. Check loaded() first: without an instance the ports are not
// connected and the forge is not set up. Call activate() before the first run().
class LilvHost
{
public:
    LilvHost()
    {
        // The slash matters: lilv takes a bundle's URI as a directory and resolves the files in it
        // against that.
        auto* bundle = lilv_new_file_uri (world.get(), nullptr, ORVA_LV2_BUNDLE "/");
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world.get(), pluginUri.c_str());
        // The plug-in belongs to the world and is not freed here, unlike the URI node used to find
        // it.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        // lilv reads a plug-in's data file when first asked about the plug-in.
        lilv_world_load_resource (world.get(), lilv_plugin_get_uri (plugin));
        describeParameters();
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance != nullptr)
            connectPorts();
    }

    ~LilvHost()
    {
        // This body runs before any member is destroyed, so the instance goes while the port
        // buffers, features and world it points into still exist.
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool loaded() const { return instance != nullptr; }
    const std::map<std::string, Described>& parameters() const { return described; }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    void sendSet (const std::string& id, float value)
    {
        // Only queued: the plug-in sees it at the next run(). Every value goes out as a Float in
        // the parameter's own units, switches and choices included, whatever type the data file
        // declares.
        queueObject (urid (LV2_PATCH__Set), [&] {
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid ((parameterPrefix + id).c_str()));
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
        });
    }

    void sendGet (const std::optional<std::string>& id = std::nullopt)
    {
        // With no id the object stays empty, and a patch:Get without a property asks for every
        // value.
        queueObject (urid (LV2_PATCH__Get), [&] {
            if (! id)
                return;
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid ((parameterPrefix + *id).c_str()));
        });
    }

    // Restores a preset of the bundle as a host's preset menu does.
    bool restorePreset (const std::string& presetUri)
    {
        auto* preset = lilv_new_uri (world.get(), presetUri.c_str());
        // The preset's own file has to be read into the world before a state can be built from its
        // URI.
        lilv_world_load_resource (world.get(), preset);
        auto* state = lilv_state_new_from_world (world.get(), &uridMap.mapFeature, preset);
        lilv_node_free (preset);
        if (state == nullptr)
            return false;
        // No port setter is passed, so the preset reaches the plug-in through its state interface
        // alone, not through control ports.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    // Runs one block with what was queued; returns the values it reported.
    Values run()
    {
        // Closes the sequence startSequence() opened; everything queued since then is in it.
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputStorage.data());
        // By LV2 convention the host announces the room in an output port as a Chunk of that size,
        // here 65536 - 8 = 65528 bytes. The plug-in writes its own header over it, so this is set
        // again before each run.
        output->atom.type = urid (LV2_ATOM__Chunk);
        output->atom.size = static_cast<uint32_t> (atomCapacity - sizeof (LV2_Atom));

        lilv_instance_run (instance, blockSize);

        Values reported;
        // Still a Chunk if the plug-in wrote no sequence; the result is then empty.
        if (output->atom.type == urid (LV2_ATOM__Sequence))
        {
            LV2_ATOM_SEQUENCE_FOREACH (output, event)
                readPatchSet (event->body, reported);
        }
        // Starts again at the front of the buffer, so no message is delivered twice.
        startSequence();
        return reported;
    }

private:
    LV2_URID urid (const char* uri) { return uridMap.map (uri); }

    void describeParameters()
    {
        auto* writable = lilv_new_uri (world.get(), LV2_PATCH__writable);
        auto* range = lilv_new_uri (world.get(), "http://www.w3.org/2000/01/rdf-schema#range");
        auto* defaultValue = lilv_new_uri (world.get(), LV2_CORE__default);
        // The null object is a wildcard: every node the plug-in names as patch:writable.
        auto* properties = lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (plugin), writable, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const auto* property = lilv_nodes_get (properties, i);
            const std::string uri = lilv_node_as_uri (property);
            auto* rangeNode = lilv_world_get (world.get(), property, range, nullptr);
            auto* defaultNode = lilv_world_get (world.get(), property, defaultValue, nullptr);
            // Relies on each writable URI starting with parameterPrefix. A missing default becomes
            // NAN, which fails the EXPECT_NEAR on defaults rather than passing as zero.
            described[uri.substr (parameterPrefix.size())] = { rangeNode != nullptr ? lilv_node_as_uri (rangeNode) : "",
                                                               defaultNode != nullptr ? lilv_node_as_float (defaultNode) : NAN };
            lilv_node_free (rangeNode);
            lilv_node_free (defaultNode);
        }
        lilv_nodes_free (properties);
        lilv_node_free (defaultValue);
        lilv_node_free (range);
        lilv_node_free (writable);
    }

    void connectPorts()
    {
        auto* audioPort = lilv_new_uri (world.get(), LV2_CORE__AudioPort);
        auto* controlPort = lilv_new_uri (world.get(), LV2_CORE__ControlPort);
        auto* atomPort = lilv_new_uri (world.get(), LV2_ATOM__AtomPort);
        auto* inputPort = lilv_new_uri (world.get(), LV2_CORE__InputPort);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any address is taken: the plug-in keeps pointers to the elements, and
        // growing the vector later would leave them dangling.
        controls.assign (numPorts, 0.0f);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort);
            void* data = nullptr;
            // The outer vector may reallocate as ports are added, but moving an inner vector keeps
            // its samples where they are, so pointers given out earlier stay valid.
            if (lilv_port_is_a (plugin, port, audioPort))
                data = audio.emplace_back (static_cast<std::size_t> (blockSize), 0.0f).data();
            else if (lilv_port_is_a (plugin, port, atomPort))
                data = isInput ? inputStorage.data() : outputStorage.data();
            else if (lilv_port_is_a (plugin, port, controlPort))
            {
                // The only input controls are freewheeling (off) and enabled (on).
                auto* defaultValue = static_cast<LilvNode*> (nullptr);
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                data = &controls[index];
            }
            lilv_instance_connect_port (instance, index, data);
        }
        lilv_node_free (inputPort);
        lilv_node_free (atomPort);
        lilv_node_free (controlPort);
        lilv_node_free (audioPort);

        lv2_atom_forge_init (&forge, &uridMap.mapFeature);
        startSequence();
    }

    void startSequence()
    {
        // The buffers are made of uint64_t because atoms must start on 8-byte boundaries.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputStorage.data()), atomCapacity);
        // The frame is a member because the sequence stays open from here until run() pops it.
        // Unit 0 means the time stamps count audio frames.
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    template <typename Body>
    void queueObject (LV2_URID type, Body&& body)
    {
        // Each event is stamped frame 0, so all of a block's messages apply at its start, in the
        // order queued. The body adds the key and value pairs, and the pop ends the object while
        // leaving the sequence around it open.
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, type);
        body();
        lv2_atom_forge_pop (&forge, &frame);
    }

    void readPatchSet (const LV2_Atom& atom, Values& reported)
    {
        if (atom.type != urid (LV2_ATOM__Object))
            return;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&atom);
        if (object->body.otype != urid (LV2_PATCH__Set))
            return;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // The closing 0 ends the list of keys; a key the object lacks leaves its pointer null.
        lv2_atom_object_get (object, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
        if (property == nullptr || value == nullptr || property->type != urid (LV2_ATOM__URID))
            return;

        const std::string uri = uridMap.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // An atom's body follows its header directly, so one LV2_Atom further on. A Bool is stored
        // as a 32-bit integer, hence it is read like an Int.
        const auto* body = value + 1;
        double number = NAN;
        if (value->type == urid (LV2_ATOM__Float))
            number = *reinterpret_cast<const float*> (body);
        else if (value->type == urid (LV2_ATOM__Int) || value->type == urid (LV2_ATOM__Bool))
            number = *reinterpret_cast<const int32_t*> (body);
        // A property outside the prefix keeps its whole URI as key and so shows up as one value
        // too many. A later message for the same parameter replaces the earlier one.
        reported[uri.rfind (parameterPrefix, 0) == 0 ? uri.substr (parameterPrefix.size()) : uri] =
            { number, uridMap.unmap (value->type) };
    }

    // The order of these members matters: the world comes first so that it is destroyed last, and
    // uridMap comes before the options, whose initialisers already call it.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), &lilv_world_free };
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::map<std::string, Described> described;

    UridMap uridMap;
    // Members rather than locals, since the options hold their addresses and the plug-in may read
    // them through the feature.
    int32_t maxBlock = blockSize;
    int32_t sequenceSize = static_cast<int32_t> (atomCapacity);
    float rate = static_cast<float> (sampleRate);
    std::vector<LV2_Options_Option> options {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), uridMap.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), uridMap.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), uridMap.map (LV2_ATOM__Int), &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_PARAMETERS__sampleRate), sizeof (float), uridMap.map (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &uridMap.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &uridMap.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature boundedBlocks { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null entry ends the array, as the zeroed option ends the options.
    std::vector<const LV2_Feature*> features { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlocks, nullptr };

    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> inputStorage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    std::vector<uint64_t> outputStorage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
};

// Builds a new host for every test, so each begins with an instance no other test has touched.
class ReportedValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<LilvHost>();
        ASSERT_TRUE (host->loaded()) << "lilv could not load " << pluginUri << " from " << ORVA_LV2_BUNDLE;
        // Adding or removing a parameter in the data file means changing this count.
        ASSERT_EQ (host->parameters().size(), 34u);
    }

    // Every parameter the data file lists, each once, in the type it declares.
    void expectEveryParameterIn (const Values& reported) const
    {
        // Equal sizes together with every listed id being found mean that nothing undeclared was
        // reported.
        EXPECT_EQ (reported.size(), host->parameters().size());
        for (const auto& [id, description] : host->parameters())
        {
            const auto it = reported.find (id);
            if (it == reported.end())
            {
                ADD_FAILURE() << id << " was not reported";
                continue;
            }
            EXPECT_EQ (it->second.type, description.range) << id;
        }
    }

    std::unique_ptr<LilvHost> host;
};

TEST_F (ReportedValues, TheFirstRunAfterActivationReportsEveryParameterAtItsDefault)
{
    host->activate();
    const auto reported = host->run();
    expectEveryParameterIn (reported);
    for (const auto& [id, description] : host->parameters())
    {
        // A missing id has already been reported as a failure above; at() would throw on it.
        if (reported.count (id) != 0)
        {
            EXPECT_NEAR (reported.at (id).number, description.defaultValue, 1.0e-3) << id;
        }
    }

    EXPECT_TRUE (host->run().empty()) << "values are reported again with nothing changed";
}

TEST_F (ReportedValues, APatchGetIsAnsweredWithEveryValueOrTheOneItNames)
{
    host->activate();
    // Takes the report that follows activation out of the way, so that later blocks show only what
    // was asked for.
    host->run();

    // Values the host sets reach the plug-in: the answers hold them.
    host->sendSet ("rsLength", 800.0f);
    host->sendSet ("vsEnable", 0.0f);
    host->sendSet ("rsMode", 1.0f);
    host->run();

    host->sendGet();
    const auto all = host->run();
    expectEveryParameterIn (all);
    // Keeps at() from throwing and hiding the failures already recorded.
    if (all.size() == host->parameters().size())
    {
        EXPECT_NEAR (all.at ("rsLength").number, 800.0, 1.0e-3);
        EXPECT_EQ (all.at ("vsEnable").number, 0.0);
        EXPECT_EQ (all.at ("rsMode").number, 1.0);
        // Never set in this test, so it answers with the value it started at.
        EXPECT_NEAR (all.at ("threshold").number, -24.0, 1.0e-3);
    }

    host->sendGet ("threshold");
    const auto one = host->run();
    // Fatal, because the lines below dereference begin().
    ASSERT_EQ (one.size(), 1u);
    EXPECT_NEAR (one.begin()->second.number, -24.0, 1.0e-3);
    EXPECT_EQ (one.begin()->first, "threshold");
}

TEST_F (ReportedValues, ARestoredStateReportsEveryValueNotOnlyThoseItChanged)
{
    host->activate();
    host->run();

    // A preset leaves most parameters where a new instance has them.
    ASSERT_TRUE (host->restorePreset (pluginUri + ":presets:kick-pumper"));
    const auto restored = host->run();
    expectEveryParameterIn (restored);

    host->sendGet();
    // Asks for the same values by the other route: the report after a restore and the answer to a
    // patch:Get have to agree exactly.
    const auto current = host->run();
    ASSERT_EQ (current.size(), restored.size());
    int changedByThePreset = 0;
    for (const auto& [id, value] : restored)
    {
        EXPECT_EQ (value.number, current.at (id).number) << id;
        if (std::abs (value.number - host->parameters().at (id).defaultValue) > 1.0e-3)
            ++changedByThePreset;
    }
    EXPECT_GT (changedByThePreset, 0) << "the preset changed nothing";
    // With at least one parameter moved and at least one still at its default, the full report
    // above is shown to include values the preset left alone.
    EXPECT_LT (changedByThePreset, static_cast<int> (restored.size()));
}
} // namespace
