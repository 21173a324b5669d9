#include "Lv2Lilv.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <serd/serd.h>

#include <cstring>
#include <utility>

namespace coriel::lv2host
{

UridMap::UridMap()
    : mapFeatureData { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); } },
      unmapFeatureData { this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid) { return static_cast<UridMap*> (self)->unmap (urid); } }
{
}

LV2_URID UridMap::map (const char* uri)
{
    if (uri == nullptr)
        return 0;

    const std::lock_guard<std::mutex> guard (lock);

    if (const auto known = urids.find (uri); known != urids.end())
        return known->second;

    const auto urid = (LV2_URID) uris.size() + 1;
    urids.emplace (uris.emplace_back (uri), urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> guard (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// Read as lilv reads it, with the prefixes lilv declares.
TurtleReading readTurtle (const std::string& turtle)
{
    struct Reading
    {
        SerdEnv* env = serd_env_new (nullptr);
        TurtleReading result { true, false };
        ~Reading() { serd_env_free (env); }

        bool is (const SerdNode* node, std::string_view uri) const
        {
            if (node->type != SERD_URI && node->type != SERD_CURIE)
                return false;

            auto expanded = serd_env_expand_node (env, node);
            const auto* text = expanded.buf != nullptr ? expanded.buf : node->buf;
            const bool same = text != nullptr && uri == reinterpret_cast<const char*> (text);
            serd_node_free (&expanded);
            return same;
        }

        /** A prefixed name whose prefix the text never declared: lilv's
            reading stops there, with what it read so far. */
        bool undeclared (const SerdNode* node) const
        {
            if (node == nullptr || node->type != SERD_CURIE)
                return false;

            SerdChunk prefix {}, suffix {};
            return serd_env_expand (env, node, &prefix, &suffix) != SERD_SUCCESS;
        }
    } reading;

    for (const auto& [prefix, uri] : { std::pair { "atom", LV2_ATOM_PREFIX }, { "lv2", LV2_CORE_PREFIX }, { "pset", LV2_PRESETS_PREFIX },
                                       { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" }, { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
                                       { "state", LV2_STATE_PREFIX }, { "xsd", "http://www.w3.org/2001/XMLSchema#" } })
        serd_env_set_prefix_from_strings (reading.env, reinterpret_cast<const uint8_t*> (prefix), reinterpret_cast<const uint8_t*> (uri));

    const auto base = [] (void* r, const SerdNode* uri) { return serd_env_set_base_uri (static_cast<Reading*> (r)->env, uri); };
    const auto prefix = [] (void* r, const SerdNode* name, const SerdNode* uri) { return serd_env_set_prefix (static_cast<Reading*> (r)->env, name, uri); };
    const auto statement = [] (void* r, SerdStatementFlags, const SerdNode*, const SerdNode* subject, const SerdNode* predicate,
                               const SerdNode* object, const SerdNode* datatype, const SerdNode*) {
        auto& self = *static_cast<Reading*> (r);

        for (const auto* node : { subject, predicate, object, datatype })
            if (self.undeclared (node))
                self.result.wellFormed = false;

        self.result.namesAPreset = self.result.namesAPreset
                                || (self.is (predicate, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type") && self.is (object, LV2_PRESETS__Preset));
        return SERD_SUCCESS;
    };
    const auto error = [] (void* r, const SerdError*) {
        static_cast<Reading*> (r)->result.wellFormed = false;
        return SERD_SUCCESS;
    };

    auto* reader = serd_reader_new (SERD_TURTLE, &reading, nullptr, base, prefix, statement, nullptr);
    serd_reader_set_error_sink (reader, error, &reading);
    const auto status = serd_reader_read_string (reader, reinterpret_cast<const uint8_t*> (turtle.c_str()));
    serd_reader_free (reader);

    reading.result.wellFormed = reading.result.wellFormed && status == SERD_SUCCESS;
    return reading.result;
}

bool namesAPreset (const std::string& turtle)
{
    return readTurtle (turtle).namesAPreset;
}

std::optional<float> portValueAsFloat (UridMap& urids, const void* value, uint32_t size, uint32_t type)
{
    const auto is = [&] (const char* uri, uint32_t bytes) { return type == urids.map (uri) && size == bytes; };
    // Copied out: lilv hands over the bytes as the state holds them, aligned or not.
    const auto as = [value] (auto number) {
        std::memcpy (&number, value, sizeof (number));
        return (float) number;
    };

    if (value == nullptr)
        return std::nullopt;

    if (is (LV2_ATOM__Float, sizeof (float)))
        return as (0.0f);

    if (is (LV2_ATOM__Double, sizeof (double)))
        return as (0.0);

    if (is (LV2_ATOM__Int, sizeof (int32_t)))
        return as ((int32_t) 0);

    if (is (LV2_ATOM__Long, sizeof (int64_t)))
        return as ((int64_t) 0);

    return std::nullopt;
}

} // namespace coriel::lv2host
