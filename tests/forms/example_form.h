// The example form: the pattern for a screen with header fields and a
// scrolling line area. A small document (a customer, a kind chosen from
// two words, and lines of item, description and amount) is edited on one
// screen; F10 saves it into the caller's document, Esc leaves after asking.
//
// Copy this file pair when you build a screen: the parts are marked in
// example_form.cpp in the order a screen needs them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- The line record: a fixed little-endian byte layout --------------------
constexpr int kExampleItemOffset = 0;           // 9 bytes: 8 characters and a zero
constexpr int kExampleItemSize = 9;
constexpr int kExampleDescriptionOffset = 9;    // 21 bytes: 20 characters and a zero
constexpr int kExampleDescriptionSize = 21;
constexpr int kExampleAmountOffset = 30;        // 8-byte IEEE double
constexpr int kExampleLineSize = 38;

using ExampleLine = std::array<uint8_t, kExampleLineSize>;

ExampleLine make_example_line(const std::string& item, const std::string& description, double amount);
std::string example_line_item(const ExampleLine& line);          // blanks at the end removed
std::string example_line_description(const ExampleLine& line);
double example_line_amount(const ExampleLine& line);

struct ExampleDocument {
  std::string customer;            // up to 10 characters
  int kind = 1;                    // 1 Detail, 2 Summary
  std::vector<ExampleLine> lines;
};

// Resource numbers of the example (tests/forms/example_form.res).
constexpr int kExampleScreen = 60001;
constexpr int kExampleKeys = 60002;
constexpr int kExampleCustomerMissing = 60003;

// Runs the screen over `document`: 1092 when it was saved (the document
// then holds what the screen showed), 27 when the user left without
// saving, 29008 when the screen could not be built.
int edit_example_document(ExampleDocument& document);
