/*
 * Reports a failed deletion in the bounded dictionary as -2.
 */
#include "runtime/redblack.hpp"

#include "runtime/error.hpp"

namespace ostrelin::engine {

int reportdictmaxsizefailure() { return reporterror(-2, "insertDictmaxsize: deletion failed"); }

}  // namespace ostrelin::engine
