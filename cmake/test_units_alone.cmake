# Test units compiled on their own rather than in a batch (paths below the project's top folder), each
# with a comment on why its behaviour depends on being alone. A unit whose file-local names clash with
# a neighbour's gets names of its own instead (or a namespace of its own around its helpers and tests).
set(QV_TEST_UNITS_ALONE
)
