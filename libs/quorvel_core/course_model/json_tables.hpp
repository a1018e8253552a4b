// The field tables of the course model's records, for the record toolkit. Private to this library:
// include from its .cpp files only.
#pragma once

#include "quorvel_core/course_model/course_model.hpp"

#include "common/json/record.hpp"

namespace qv::json {

using namespace course_model;

// ---------------------------------------------------------------------------------------------
// Expected outputs

template <>
struct RecordTraits<ExpectedOutput::Variable> {
    using R = ExpectedOutput::Variable;
    // Supplies the words after "expected" in a type error; the question tests show the pattern as
    // `invalid type: string "q", expected struct Question`. It is message text only and does not
    // affect which JSON is accepted.
    static constexpr std::string_view expecting = "struct variant ExpectedOutput::Variable";
    // An entry ties a JSON key to a member. The question tests show how the kinds differ: a
    // missing `required` key fails with "missing field"; a missing `defaulted` key leaves the
    // member's initializer in place; an `optional` one may be missing or null and is written as
    // null. The writer emits keys in the order listed here, so moving an entry changes the output
    // text. A member can be renamed freely, but a changed key string changes the file format.
    static constexpr auto fields =
        field_list(required("name", &R::name), required("value", &R::value), optional("tolerance", &R::tolerance));
};
template <>
struct RecordTraits<ExpectedOutput::PlotFile> {
    using R = ExpectedOutput::PlotFile;
    static constexpr std::string_view expecting = "struct variant ExpectedOutput::PlotFile";
    static constexpr auto fields = field_list(required("filename", &R::filename));
};
template <>
struct RecordTraits<ExpectedOutput::ConsoleContains> {
    using R = ExpectedOutput::ConsoleContains;
    static constexpr std::string_view expecting = "struct variant ExpectedOutput::ConsoleContains";
    static constexpr auto fields = field_list(required("substring", &R::substring));
};
template <>
struct RecordTraits<ExpectedOutput::Visualization> {
    using R = ExpectedOutput::Visualization;
    static constexpr std::string_view expecting = "struct variant ExpectedOutput::Visualization";
    // No key is required, so the tag alone is enough. The two patterns and the tolerance use
    // `omitted_when_empty`, while the tolerance of `Variable` is a plain `optional`; keep the two
    // kinds apart when copying entries. The round-trip test gives only `scenePattern` and
    // `tolerance` and leaves out the other three.
    static constexpr auto fields = field_list(
        defaulted("marvexScene", &R::marvex_scene), omitted_when_empty("scenePattern", &R::scene_pattern),
        omitted_when_empty("filenamePattern", &R::filename_pattern), omitted_when_empty("tolerance", &R::tolerance),
        defaulted("allowExtraElements", &R::allow_extra_elements));
};
// The tag lies in the same object as the chosen record's own fields.
// `{"type":"plotFile","filename":"f.png"}` thus selects `PlotFile`, and `filename` is then read
// through that record's table.
template <>
struct TaggedTraits<ExpectedOutput> {
    // Because the tag shares the object with the fields, no record held by this variant may have a
    // field named `type`.
    static constexpr std::string_view tag = "type";
    static constexpr std::string_view name = "ExpectedOutput";
    // Nothing here but position links a name to its alternative, so this order has to follow the
    // alternatives of `Kind`. If the array size is raised without adding a name, the code still
    // compiles and the last entry is an empty string.
    static constexpr std::array<std::string_view, 4> kinds{"variable", "plotFile", "consoleContains", "visualization"};
    using Variant = ExpectedOutput::Kind;
    // Two overloads are needed because `read` takes the object by mutable reference to fill it,
    // while `write` takes it by const reference.
    static Variant& variant(ExpectedOutput& v) { return v.kind; }
    static const Variant& variant(const ExpectedOutput& v) { return v.kind; }
};

// ---------------------------------------------------------------------------------------------
// Code validation configurations

template <>
struct RecordTraits<MatlabValidationConfig> {
    using R = MatlabValidationConfig;
    static constexpr std::string_view expecting = "struct MatlabValidationConfig";
    // Both code paths must be given here, unlike in the C table. `allowMlintWarnings` exists for
    // this language only. Timeouts in these three tables are in seconds, whereas the Lua and AI
    // settings use milliseconds.
    static constexpr auto fields = field_list(
        required("starterCodePath", &R::starter_code_path), required("referenceCodePath", &R::reference_code_path),
        optional("dataSetup", &R::data_setup), required("expectedOutputs", &R::expected_outputs),
        defaulted("timeoutSeconds", &R::timeout_seconds), defaulted("allowMlintWarnings", &R::allow_mlint_warnings),
        defaulted("allowDangerousCalls", &R::allow_dangerous_calls));
};
template <>
struct RecordTraits<PythonValidationConfig> {
    using R = PythonValidationConfig;
    static constexpr std::string_view expecting = "struct PythonValidationConfig";
    // Same keys as the MATLAB table without `allowMlintWarnings`. The tables share no code, so a
    // key meant for all the languages has to be added to all three.
    static constexpr auto fields = field_list(
        required("starterCodePath", &R::starter_code_path), required("referenceCodePath", &R::reference_code_path),
        optional("dataSetup", &R::data_setup), required("expectedOutputs", &R::expected_outputs),
        defaulted("timeoutSeconds", &R::timeout_seconds), defaulted("allowDangerousCalls", &R::allow_dangerous_calls));
};
template <>
struct RecordTraits<CValidationConfig> {
    using R = CValidationConfig;
    static constexpr std::string_view expecting = "struct CValidationConfig";
    // `referenceCodePath` is defaulted here though the other two languages require it, and
    // `entrySignature` exists only here. A C configuration can therefore consist of the tag,
    // `starterCodePath` and `expectedOutputs`, as in the round-trip test.
    static constexpr auto fields = field_list(
        required("starterCodePath", &R::starter_code_path), defaulted("referenceCodePath", &R::reference_code_path),
        defaulted("entrySignature", &R::entry_signature), optional("dataSetup", &R::data_setup),
        required("expectedOutputs", &R::expected_outputs), defaulted("timeoutSeconds", &R::timeout_seconds),
        defaulted("allowDangerousCalls", &R::allow_dangerous_calls));
};
template <>
struct TaggedTraits<CodeValidationConfig> {
    // Here `language` selects the record type. The `language` keys of `AiValidationConfig`,
    // `PythonRuntime` and `Course` are ordinary fields and select nothing.
    static constexpr std::string_view tag = "language";
    static constexpr std::string_view name = "CodeValidationConfig";
    // Matched by position to the alternatives of `Kind`. A new language needs its name here, a
    // larger array size, an alternative at the same position and a `RecordTraits` above.
    static constexpr std::array<std::string_view, 3> kinds{"matlab", "python", "c"};
    using Variant = CodeValidationConfig::Kind;
    static Variant& variant(CodeValidationConfig& v) { return v.kind; }
    static const Variant& variant(const CodeValidationConfig& v) { return v.kind; }
};

// ---------------------------------------------------------------------------------------------
// Validation strategies

template <>
struct EnumTraits<ComparisonStrategy> {
    // Matching is case-sensitive: `NumericEquality` is refused, and the error lists these four
    // names in this order. The reader also takes the map form `{"llmJudge":null}`, which is
    // written back as the plain string `"llmJudge"`.
    static constexpr std::array<std::string_view, 4> names{"numericEquality", "setEquality", "stringEquality",
                                                           "llmJudge"};
};
template <>
struct RecordTraits<RubricStep> {
    static constexpr std::string_view expecting = "struct RubricStep";
    // `id` and `description` must be present; without `outputSchema` the member keeps its initial
    // value.
    static constexpr auto fields =
        field_list(required("id", &RubricStep::id), required("description", &RubricStep::description),
                        defaulted("outputSchema", &RubricStep::output_schema));
};
template <>
struct RecordTraits<ScoreLevel> {
    static constexpr std::string_view expecting = "struct ScoreLevel";
    static constexpr auto fields =
        field_list(required("name", &ScoreLevel::name), defaulted("description", &ScoreLevel::description));
};
template <>
struct RecordTraits<AnswerRubric> {
    static constexpr std::string_view expecting = "struct AnswerRubric";
    // Both lists may be missing, so `{}` is a complete rubric. The strategy that holds it still
    // requires the `rubric` key itself.
    static constexpr auto fields = field_list(defaulted("steps", &AnswerRubric::steps),
                                                   defaulted("scoreLevels", &AnswerRubric::score_levels));
};
template <>
struct RecordTraits<LuaValidationConfig> {
    using R = LuaValidationConfig;
    static constexpr std::string_view expecting = "struct LuaValidationConfig";
    // Only `expectedType` is required. The four `correctAnswer...` keys are independent optionals,
    // so the table accepts none of them or several together and sets no priority. `timeoutMs` is
    // in milliseconds, so a value copied from a `timeoutSeconds` field would be a thousand times
    // too small.
    static constexpr auto fields = field_list(
        required("expectedType", &R::expected_type), optional("validationTemplate", &R::validation_template),
        optional("correctAnswerLua", &R::correct_answer_lua), optional("correctAnswerCode", &R::correct_answer_code),
        optional("correctAnswerSpec", &R::correct_answer_spec),
        optional("correctAnswerTemplate", &R::correct_answer_template),
        defaulted("comparisonStrategy", &R::comparison_strategy), defaulted("timeoutMs", &R::timeout_ms),
        optional("tolerance", &R::tolerance));
};
template <>
struct RecordTraits<ValidationStrategy::Exact> {
    using R = ValidationStrategy::Exact;
    static constexpr std::string_view expecting = "struct variant ValidationStrategy::Exact";
    // With nothing required, `{"validationType":"exact"}` is complete. A question without a
    // `validation` key ends up with this strategy too, and it is written with an empty answer,
    // three empty lists and a null tolerance.
    static constexpr auto fields = field_list(
        defaulted("correctAnswer", &R::correct_answer), defaulted("alternatives", &R::alternatives),
        defaulted("distractors", &R::distractors), optional("tolerance", &R::tolerance),
        defaulted("normalizeRules", &R::normalize_rules));
};
template <>
struct RecordTraits<ValidationStrategy::ExactCode> {
    using R = ValidationStrategy::ExactCode;
    static constexpr std::string_view expecting = "struct variant ValidationStrategy::ExactCode";
    // Unlike `Exact`, this strategy refuses a missing `correctAnswer`, and it has no
    // `distractors`.
    static constexpr auto fields =
        field_list(required("correctAnswer", &R::correct_answer), defaulted("alternatives", &R::alternatives),
                        optional("tolerance", &R::tolerance), defaulted("normalizeRules", &R::normalize_rules));
};
template <>
struct RecordTraits<ValidationStrategy::CodeExecution> {
    using R = ValidationStrategy::CodeExecution;
    static constexpr std::string_view expecting = "struct variant ValidationStrategy::CodeExecution";
    // `codeValidation` is a tagged object of its own, so such a question carries two tags:
    // `validationType` on the outer object and `language` on the inner one.
    static constexpr auto fields = field_list(required("codeValidation", &R::code_validation),
                                                   required("referenceAnswer", &R::reference_answer));
};
template <>
struct RecordTraits<ValidationStrategy::LuaJit> {
    using R = ValidationStrategy::LuaJit;
    static constexpr std::string_view expecting = "struct variant ValidationStrategy::LuaJit";
    // `correctAnswerSpec` and `tolerance` also exist inside `luaValidation`. The two levels are
    // stored in separate members and the table does not merge them: the round-trip test puts
    // `"tolerance":2` on the outer level, which leaves the inner one unset.
    static constexpr auto fields =
        field_list(required("luaValidation", &R::lua_validation),
                        optional("correctAnswerSpec", &R::correct_answer_spec), optional("tolerance", &R::tolerance));
};
template <>
struct RecordTraits<ValidationStrategy::Rubric> {
    using R = ValidationStrategy::Rubric;
    static constexpr std::string_view expecting = "struct variant ValidationStrategy::Rubric";
    static constexpr auto fields =
        field_list(required("rubric", &R::rubric), required("correctAnswer", &R::correct_answer));
};
template <>
struct TaggedTraits<ValidationStrategy> {
    // The tag need not come first in the object: the tests read one where `normalizeRules`
    // precedes it. The writer puts it first. An object without it fails with "missing field
    // `validationType`", even if its other keys would fit `Exact`.
    static constexpr std::string_view tag = "validationType";
    // Shown in type errors, for instance `invalid type: null, expected internally tagged enum
    // ValidationStrategy`.
    static constexpr std::string_view name = "ValidationStrategy";
    // Position links these names to the alternatives of `Kind`. The spelling is snake_case here
    // but camelCase in `ExpectedOutput`; both are part of the file format.
    static constexpr std::array<std::string_view, 5> kinds{"exact", "exact_code", "code_execution", "lua_jit",
                                                           "rubric"};
    using Variant = ValidationStrategy::Kind;
    static Variant& variant(ValidationStrategy& v) { return v.kind; }
    static const Variant& variant(const ValidationStrategy& v) { return v.kind; }
};

// ---------------------------------------------------------------------------------------------
// Questions

template <>
struct EnumTraits<AiValidationMode> {
    // `json_name(AiValidationMode)` indexes this array with the enumerator's value and does no
    // range check: `Both` has the value 2 and gives `"both"`. An enumerator added or moved in the
    // enum needs the same change here, otherwise the names shift or the index runs past the end.
    static constexpr std::array<std::string_view, 3> names{"transpile_and_execute", "error_analysis", "both"};
};
template <>
struct RecordTraits<AiValidationConfig> {
    using R = AiValidationConfig;
    static constexpr std::string_view expecting = "struct AiValidationConfig";
    // Only `mode` has to be given. The other values come from the initializers in
    // `AiValidationConfig`, such as `"matlab"` and 15000 ms, so changing one there changes the
    // meaning of existing files that omit the key.
    static constexpr auto fields = field_list(
        required("mode", &R::mode), defaulted("language", &R::language),
        optional("transpilePrompt", &R::transpile_prompt), optional("errorAnalysisPrompt", &R::error_analysis_prompt),
        defaulted("comparisonStrategy", &R::comparison_strategy), optional("tolerance", &R::tolerance),
        defaulted("enablePrecheck", &R::enable_precheck), defaulted("timeoutMs", &R::timeout_ms));
};
template <>
struct RecordTraits<Hint> {
    static constexpr std::string_view expecting = "struct Hint";
    // Both keys are required even though `Hint::level` has an initializer. The table neither sorts
    // hints nor demands distinct levels: levels 2, 1 stay in that order, and two hints of level 1
    // are accepted.
    static constexpr auto fields = field_list(required("level", &Hint::level), required("content", &Hint::content));
};
template <>
struct RecordTraits<Question> {
    using R = Question;
    static constexpr std::string_view expecting = "struct Question";
    // Only `id` and `content` are required, yet the writer emits all ten keys, with null for an
    // absent `aiEnhancement`. `validation` is defaulted rather than optional, so it may be left
    // out but not set to null. A new field also changes the exact texts and the member count that
    // the question tests expect.
    static constexpr auto fields = field_list(
        required("id", &R::id), defaulted("type", &R::type), defaulted("difficulty", &R::difficulty),
        required("content", &R::content), defaulted("mediaAttachments", &R::media_attachments),
        defaulted("validation", &R::validation), optional("aiEnhancement", &R::ai_enhancement),
        defaulted("hints", &R::hints), defaulted("explanation", &R::explanation),
        defaulted("relatedKnowledgeIds", &R::related_knowledge_ids));
};

// ---------------------------------------------------------------------------------------------
// Stages

template <>
struct EnumTraits<StageType> {
    static constexpr std::array<std::string_view, 4> names{"video", "video_then_question", "lecture_then_question",
                                                           "quiz"};
};
template <>
struct RecordTraits<LectureSlide> {
    using R = LectureSlide;
    static constexpr std::string_view expecting = "struct LectureSlide";
    static constexpr auto fields = field_list(
        required("id", &R::id), required("imagePath", &R::image_path), optional("audioPath", &R::audio_path),
        optional("caption", &R::caption), optional("durationSeconds", &R::duration_seconds));
};
template <>
struct RecordTraits<LectureSegment> {
    static constexpr std::string_view expecting = "struct LectureSegment";
    static constexpr auto fields =
        field_list(required("id", &LectureSegment::id), required("slides", &LectureSegment::slides));
};
template <>
struct RecordTraits<VideoCheckpoint> {
    using R = VideoCheckpoint;
    static constexpr std::string_view expecting = "struct VideoCheckpoint";
    // `questionId` is stored as given; nothing in this table ties it to a question of the stage.
    static constexpr auto fields = field_list(required("timestamp", &R::timestamp), required("type", &R::type),
                                                   optional("questionId", &R::question_id));
};
template <>
struct RecordTraits<VideoSegment> {
    using R = VideoSegment;
    static constexpr std::string_view expecting = "struct VideoSegment";
    // A video without checkpoints still needs `"checkpoints":[]`, since a missing required key is
    // an error.
    static constexpr auto fields =
        field_list(required("id", &R::id), required("sourcePath", &R::source_path),
                        required("duration", &R::duration), required("checkpoints", &R::checkpoints),
                        optional("subtitles", &R::subtitles));
};
template <>
struct RecordTraits<Stage> {
    using R = Stage;
    static constexpr std::string_view expecting = "struct Stage";
    // `video` and `lecture` are optional whatever `type` says; the table does not link them.
    // `required` concerns the key, not the content, so `"questions":[]` is accepted. `allowSkip`
    // has no fallback and must be stated.
    static constexpr auto fields = field_list(
        required("id", &R::id), required("title", &R::title), required("orderIndex", &R::order_index),
        required("type", &R::type), optional("video", &R::video), optional("lecture", &R::lecture),
        required("questions", &R::questions), required("allowSkip", &R::allow_skip),
        optional("nextStageId", &R::next_stage_id));
};

// ---------------------------------------------------------------------------------------------
// Course

template <>
struct RecordTraits<Module> {
    using R = Module;
    static constexpr std::string_view expecting = "struct Module";
    // `prerequisites` must be present even for a module that has none, as an empty list.
    static constexpr auto fields = field_list(
        required("id", &R::id), required("title", &R::title), required("description", &R::description),
        required("orderIndex", &R::order_index), required("stages", &R::stages),
        required("prerequisites", &R::prerequisites));
};
template <>
struct RecordTraits<PythonRuntime> {
    using R = PythonRuntime;
    static constexpr std::string_view expecting = "struct PythonRuntime";
    // `{}` is a valid runtime. `preferSharedVenv` is the one optional here, so "not set" stays
    // distinct from a given value, while a missing `syncOnImport` takes on its default.
    static constexpr auto fields = field_list(
        defaulted("language", &R::language), defaulted("pythonVersion", &R::python_version),
        defaulted("venvDir", &R::venv_dir), defaulted("syncOnImport", &R::sync_on_import),
        optional("preferSharedVenv", &R::prefer_shared_venv));
};
template <>
struct RecordTraits<Course> {
    using R = Course;
    static constexpr std::string_view expecting = "struct Course";
    // `knowledgeGraph` is required like the texts and `modules`. Without `pythonRuntime` the
    // member stays unset, which differs from `{}`, where a runtime made of defaults is present.
    static constexpr auto fields = field_list(
        required("id", &R::id), required("title", &R::title), required("description", &R::description),
        required("version", &R::version), required("modules", &R::modules),
        required("knowledgeGraph", &R::knowledge_graph), defaulted("language", &R::language),
        optional("pythonRuntime", &R::python_runtime), optional("createdAt", &R::created_at),
        optional("author", &R::author));
};

// ---------------------------------------------------------------------------------------------
// Each of these is read and written by the code of one unit of this library (its topic's file).

extern template JStatus read<ExpectedOutput>(TextSource&, ExpectedOutput&);
// These `extern template` lines stop including files from instantiating the functions themselves;
// one unit must hold the matching explicit instantiation or linking fails. They come after the
// tables because a traits specialization has to be declared before its first implicit use.
extern template void write<ExpectedOutput>(Writer&, const ExpectedOutput&);
extern template JStatus read<CodeValidationConfig>(TextSource&, CodeValidationConfig&);
extern template void write<CodeValidationConfig>(Writer&, const CodeValidationConfig&);
extern template JStatus read<ValidationStrategy>(TextSource&, ValidationStrategy&);
extern template void write<ValidationStrategy>(Writer&, const ValidationStrategy&);
// The definitions for this pair are the two `template` lines at the end of question.cpp.
extern template JStatus read<Question>(TextSource&, Question&);
extern template void write<Question>(Writer&, const Question&);
extern template JStatus read<Stage>(TextSource&, Stage&);
extern template void write<Stage>(Writer&, const Stage&);

}  // namespace qv::json
