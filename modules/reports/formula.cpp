// Report formulas: the checker of the report screen and the evaluator of
// the runs. The evaluator keeps the fixed work stack of the original run
// (numbers and operators, at most kFormulaStackSize entries) but checks
// every push, so that no stored text can make it write past its end.
#include "modules/reports/formula.h"

#include <array>
#include <cstdlib>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_operator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// Length of the number at text[at] (digits and points).
size_t number_length(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
  return end - at;
}

// Digits after the "F" at text[at].
size_t reference_digits(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at - 1;
}

// The list number of a reference of up to 4 digits (longer ones never reach here).
int reference_number(std::string_view digits) {
  int n = 0;
  for (char c : digits.substr(0, 4)) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::string formula_without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\0') out += c;
  return out;
}

int check_formula(std::string_view raw, std::span<const FieldEntry> fields, int count) {
  const std::string text = formula_without_blanks(raw);
  enum class Last { kStart, kOpen, kOperator, kOperand };
  Last last = Last::kStart;
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      if (last == Last::kOperand) return kFormulaOperandMisplaced;
      ++depth;
      last = Last::kOpen;
      ++i;
    } else if (c == ')') {
      if (last == Last::kOperator) return kFormulaEndsWithOperator;
      if (last != Last::kOperand || --depth < 0) return kFormulaUnbalanced;
      last = Last::kOperand;
      ++i;
    } else if (is_operator(c)) {
      if (last != Last::kOperand) return kFormulaOperatorMisplaced;
      last = Last::kOperator;
      ++i;
    } else if (is_digit(c) || c == '.') {
      if (last == Last::kOperand) return kFormulaOperandMisplaced;
      size_t n = number_length(text, i);
      std::string_view number(text.data() + i, n);
      if (number.find('.') != number.rfind('.')) {
        // A second point ends the number; what follows is another operand.
        return kFormulaOperandMisplaced;
      }
      if (n > 8) return kFormulaNumberTooLong;
      last = Last::kOperand;
      i += n;
    } else if (c == 'F') {
      if (last == Last::kOperand) return kFormulaOperandMisplaced;
      size_t digits = reference_digits(text, i);
      if (digits == 0 || digits > 3) return kFormulaBadField;
      int number = reference_number(std::string_view(text).substr(i + 1, digits));
      const FieldEntry* entry = number > 0 ? find_field(fields, count, number, 0) : nullptr;
      if (entry == nullptr || !format_is_numeric(entry->caFormat)) return kFormulaBadField;
      last = Last::kOperand;
      i += 1 + digits;
    } else {
      return kFormulaBadCharacter;
    }
  }
  if (last == Last::kOperator) return kFormulaEndsWithOperator;
  if (depth != 0) return kFormulaUnbalanced;
  if (last != Last::kOperand) return kFormulaOperatorMisplaced;
  return 0;
}

namespace {

struct StackEntry {
  bool is_operator = false;
  char op = 0;
  double value = 0;
};

class Evaluator {
 public:
  Evaluator(std::string_view text, const FieldValueFn& field_value)
      : text_(text), field_value_(field_value) {}

  double run() {
    double value = group(0);
    return failed_ ? 0.0 : value;
  }

 private:
  // Evaluates up to the group's ")" (consumed) or the end of the text.
  double group(int nesting) {
    const int base = top_;
    if (nesting > kFormulaStackSize) return fail();
    while (pos_ < text_.size() && !failed_) {
      char c = text_[pos_];
      if (c == ')') {
        ++pos_;
        break;
      }
      if (c == '(') {
        ++pos_;
        double inner = group(nesting + 1);
        push_operand(inner, base);
      } else if (is_operator(c)) {
        ++pos_;
        push({true, c, 0});
      } else if (is_digit(c) || c == '.') {
        size_t n = number_length(text_, pos_);
        std::string number(text_.substr(pos_, n));
        pos_ += n;
        push_operand(std::strtod(number.c_str(), nullptr), base);
      } else if (c == 'F' && reference_digits(text_, pos_) > 0) {
        size_t digits = reference_digits(text_, pos_);
        int number = digits > 4 ? 0 : reference_number(text_.substr(pos_ + 1, digits));
        pos_ += 1 + digits;
        push_operand(field_value_ ? field_value_(number) : 0.0, base);
      } else {
        ++pos_;
        push_operand(0.0, base);
      }
    }
    if (failed_) return 0.0;
    double value = combine(base);
    top_ = base;
    return value;
  }

  double fail() {
    failed_ = true;
    return 0.0;
  }

  void push(StackEntry e) {
    if (top_ >= kFormulaStackSize) {
      fail();
      return;
    }
    stack_[top_++] = e;
  }

  // An operand; a "*" or "/" of its group whose right operand it is is
  // worked out at once.
  void push_operand(double value, int base) {
    push({false, 0, value});
    if (failed_ || top_ - base < 3) return;
    StackEntry& left = stack_[top_ - 3];
    StackEntry& op = stack_[top_ - 2];
    if (left.is_operator || !op.is_operator || (op.op != '*' && op.op != '/')) return;
    left.value = apply(left.value, op.op, value);
    top_ -= 2;
  }

  // The entries above `base`, left to right: operand (operator operand)*.
  double combine(int base) {
    if (top_ == base || stack_[base].is_operator) return fail();
    double value = stack_[base].value;
    for (int i = base + 1; i < top_; i += 2) {
      if (!stack_[i].is_operator || i + 1 >= top_ || stack_[i + 1].is_operator) return fail();
      value = apply(value, stack_[i].op, stack_[i + 1].value);
    }
    return value;
  }

  static double apply(double a, char op, double b) {
    switch (op) {
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      default: return b == 0.0 ? 0.0 : a / b;
    }
  }

  std::string_view text_;
  const FieldValueFn& field_value_;
  std::array<StackEntry, kFormulaStackSize> stack_{};
  int top_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

double evaluate_formula(std::string_view raw, const FieldValueFn& field_value) {
  const std::string text = formula_without_blanks(raw);
  return Evaluator(text, field_value).run();
}

bool formula_uses_only(std::string_view raw, const std::function<bool(int)>& accepted) {
  const std::string text = formula_without_blanks(raw);
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'F') continue;
    size_t digits = reference_digits(text, i);
    if (digits == 0) continue;
    int number = digits > 4 ? 0 : reference_number(std::string_view(text).substr(i + 1, digits));
    if (!accepted(number)) return false;
    any = true;
    i += digits;
  }
  return any;
}
