// What a run of the learner's code must show: a variable, a plot file, a console text or a chart.
#pragma once

#include "quorvel_core/course_model/json_types.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace course_model {

// A record tagged by its "type" key.
struct ExpectedOutput {
    // "variable": the program must leave variable `name` holding `value`.
    struct Variable {
        std::string name;
        JsonValue value;                   // any JSON value; null is a value
        std::optional<double> tolerance;   // tolerance of a numeric comparison
        bool operator==(const Variable&) const = default;
    };
    // "plotFile": the run must produce this plot file.
    struct PlotFile {
        std::string filename;
        bool operator==(const PlotFile&) const = default;
    };
    // "consoleContains": the console output must contain this text.
    struct ConsoleContains {
        std::string substring;
        bool operator==(const ConsoleContains&) const = default;
    };
    // "visualization": the run must draw a chart.
    struct Visualization {
        bool marvex_scene = false;                   // check the Marvex plot scene (else a plot-command file)
        std::optional<JsonValue> scene_pattern;      // the expected chart, unread
        std::optional<std::string> filename_pattern; // plot-command file to check, compared whole
        std::optional<double> tolerance;
        bool allow_extra_elements = true;
        bool operator==(const Visualization&) const = default;
    };

    using Kind = std::variant<Variable, PlotFile, ConsoleContains, Visualization>;
    Kind kind;

    ExpectedOutput() = default;
    ExpectedOutput(Variable v) : kind(std::move(v)) {}
    ExpectedOutput(PlotFile v) : kind(std::move(v)) {}
    ExpectedOutput(ConsoleContains v) : kind(std::move(v)) {}
    ExpectedOutput(Visualization v) : kind(std::move(v)) {}

    // The tag value ("variable", "plotFile", "consoleContains", "visualization").
    std::string_view type_name() const;
    // The kind's name ("Variable", "PlotFile", "ConsoleContains", "Visualization").
    std::string_view kind_name() const;

    // Reads a parsed value, tag anywhere among the members; errors carry no position.
    static ReadResult<ExpectedOutput> from_json_value(JsonValue value);
    // The record as a JSON object (members ordered by key, as the value type keeps them).
    JsonValue to_json_value() const;
    // Appends the record as compact JSON text, members in table order.
    void write_json(std::string& out) const;

    bool operator==(const ExpectedOutput&) const = default;
};

// Debug rendering of a parsed value: `Object {"k": Array [Number(1), Null]}`.
std::string debug_string(const JsonValue& value);
// Debug rendering: `Variable { name: "x", value: Number(1), tolerance: None }`.
std::string debug_string(const ExpectedOutput& output);

}  // namespace course_model
