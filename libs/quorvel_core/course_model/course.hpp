// The top of a course package's manifest: the course, its modules, knowledge graph and Python settings.
#pragma once

#include "quorvel_core/course_model/stage.hpp"

#include "common/json/writer.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace course_model {

struct Module {
    std::string id;
    std::string title;
    std::string description;
    std::uint32_t order_index = 0;
    std::vector<Stage> stages;
    std::vector<std::string> prerequisites;
    bool operator==(const Module&) const = default;
};

// A node of the knowledge graph: its `id` and every other member of its object, kept as read.
struct KnowledgeNode {
    std::string id;
    std::map<std::string, JsonValue> extra;

    // Codec for the record toolkit (the node's members are not a fixed table).
    static qv::json::JStatus read_json(qv::json::TextSource& source, KnowledgeNode& out);
    static void write_json(qv::json::Writer& writer, const KnowledgeNode& node);

    bool operator==(const KnowledgeNode&) const = default;
};

// A course's Python environment settings.
struct PythonRuntime {
    std::string language = "python";
    std::string python_version = ">=3.10";
    std::string venv_dir = ".venv";
    bool sync_on_import = true;
    std::optional<bool> prefer_shared_venv;

    // The settings used where a course gives none (also what an empty object reads as).
    static PythonRuntime defaults() { return {}; }

    bool operator==(const PythonRuntime&) const = default;
};

struct Course {
    std::string id;
    std::string title;
    std::string description;
    std::string version;
    std::vector<Module> modules;
    std::vector<KnowledgeNode> knowledge_graph;
    std::string language;
    std::optional<PythonRuntime> python_runtime;
    std::optional<std::string> created_at;
    std::optional<std::string> author;

    // Reads a whole manifest text (only whitespace may stand around the object).
    static ReadResult<Course> from_json(std::string_view text);
    // The course as compact JSON text.
    WriteResult<std::string> write_json() const;

    bool operator==(const Course&) const = default;
};

}  // namespace course_model
