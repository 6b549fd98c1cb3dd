#include "analysis/analyses.h"

const AnalysisTable_t &analyses() {
    static const AnalysisTable_t table = {};
    return table;
}
