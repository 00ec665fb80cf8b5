#include "runtime/redblack.hpp"

#include "runtime/error.hpp"

int reportdictmaxsizefailure() { return reporterror(-2, "insertDictmaxsize: deletion failed"); }
