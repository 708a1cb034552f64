// Report formulas: the text of a formula column ("F3*(F4+2)"), checked
// when the user types it and evaluated for every record of a run.
//
// A formula is numbers, field references ("F" and the list number of a
// field list entry, lib/dictionary.h), the operators + - * / and
// parentheses. There is no unary minus. "*" and "/" bind tighter than "+"
// and "-"; operators of one strength combine left to right; division by
// zero gives 0.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/dictionary.h"

// Messages of the check (the numbers of the texts the report screen shows).
constexpr int kFormulaOperatorMisplaced = 958;   // at the start or after another operator
constexpr int kFormulaOperandMisplaced = 959;    // an operand after another operand
constexpr int kFormulaBadCharacter = 960;
constexpr int kFormulaUnbalanced = 961;
constexpr int kFormulaEndsWithOperator = 962;
constexpr int kFormulaNumberTooLong = 963;
constexpr int kFormulaBadField = 965;

// The formula without its blanks.
std::string formula_without_blanks(std::string_view text);

// 0 when the formula passes, otherwise the message number. A field
// reference must name an entry of the list whose format is numeric.
int check_formula(std::string_view text, std::span<const FieldEntry> fields, int count);

// The value of field list entry `list_number` for the current record (0
// for an entry that does not exist).
using FieldValueFn = std::function<double(int list_number)>;

// Evaluates a formula. Whatever the text (a stored definition is outside
// input), the work stack holds at most kFormulaStackSize entries; a
// formula that would need more gives 0, as does a malformed one where an
// operand is missing.
constexpr int kFormulaStackSize = 20;
double evaluate_formula(std::string_view text, const FieldValueFn& field_value);

// Whether a formula refers to fields only through entries `is_amount`
// accepts (and to at least one field): the formulas of amount fields.
bool formula_uses_only(std::string_view text, const std::function<bool(int list_number)>& is_amount);
