// The example form: the pattern for a screen with header fields and a
// scrolling line area. A small document (a customer, a kind chosen from
// two words, and lines of item, description and amount) is edited on one
// screen; F10 saves it into the caller's document, Esc leaves after asking.
//
// The pattern of a screen with a line area on the screen layer
// (lib/screens.h, whose top comment is the recipe): one object owns the
// window, both forms and the document's state.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/record.h"

// ---- The line record: a fixed little-endian byte layout --------------------
// Described as the accessors generated from the dictionary describe a
// table (generated/records.h): its length and its fields by name.
struct ExampleLineLayout {
  static constexpr size_t kLength = 38;
  using Bytes = std::array<uint8_t, kLength>;
  static constexpr rec::Text<kLength> caItem{0, 9};           // 8 characters and a zero
  static constexpr rec::Text<kLength> caDescription{9, 21};   // 20 characters and a zero
  static constexpr rec::Double<kLength> dAmount{30};
};
using ExampleLine = ExampleLineLayout::Bytes;
constexpr int kExampleLineSize = int(ExampleLineLayout::kLength);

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
