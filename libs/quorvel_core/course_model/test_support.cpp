/*
 * Trims reader messages and builds course texts for the tests.
 */
#include "quorvel_core/course_model/test_support.hpp"

namespace course_model::testing {

std::string without_position(const std::string& error) {
    auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

std::string course_with_questions(std::string_view questions) {
    // `questions` must be a complete JSON array, brackets included, such as `[]`; it is inserted
    // as it stands.
    return std::string(R"({"id":"c","title":"T","description":"D","version":"1","knowledgeGraph":[],)"
                       R"("modules":[{"id":"m","title":"M","description":"","orderIndex":0,"prerequisites":[],)"
                       R"("stages":[{"id":"s","title":"S","orderIndex":0,"type":"quiz","allowSkip":false,)"
                       R"("questions":)") +
           std::string(questions) + "}]}]}";
}

}  // namespace course_model::testing
