// The contacts window on the headless console: adding, the default mark
// moving from one contact to the next, changing, deleting, and only the
// owner's contacts in the list.
#include <gtest/gtest.h>

#include "modules/masters/contacts.h"
#include "tests/tables/tables_fixture.h"

namespace {

using G = rec::GnrA;
namespace key = plat::key;

class Contacts : public tablestest::Tables {
 protected:
  static ContactRecord contact(std::string_view owner, std::string_view name, char default_flag) {
    ContactRecord r{};
    new_contact(r, owner);
    G::caContact.set(r, name);
    G::cDefault.set(r, uint8_t(default_flag));
    return r;
  }
  // Adds a contact with F8: its name, its city, Yes or No for default.
  static void add(std::string_view name, std::string_view city, bool make_default) {
    keys({key::kF8});
    type(name);
    enters(2);
    type(city);
    enters(8);
    if (make_default) type("Y");
    keys({key::kF10});
  }
};

TEST_F(Contacts, TheDefaultMarkMovesToTheNewDefaultContact) {
  add("Alice Able", "Springfield", true);
  add("Bob Baker", "Shelbyville", true);
  add("Carol Cole", "Ogdenville", false);
  keys({key::kEsc});
  contacts_window(ContactOwner::kCompany);

  auto stored = all<kContactLength>(kFileGnrA);
  ASSERT_EQ(stored.size(), 3u);
  int defaults = 0;
  for (const auto& r : stored) {
    EXPECT_EQ(G::caId.raw(r), "Company   ");
    if (G::cDefault.get(r) == 'Y') {
      ++defaults;
      EXPECT_EQ(G::caContact.get(r), "Bob Baker");
    }
    if (G::caContact.get(r) == "Alice Able") EXPECT_EQ(G::caAddress2.get(r), "Springfield");
  }
  EXPECT_EQ(defaults, 1);
}

// The list holds the owner's contacts only; F9 changes the highlighted
// one, F7 deletes it after the question.
TEST_F(Contacts, ChangesAndDeletesOnlyTheOwnersContacts) {
  for (auto r : {contact("C100", "Dora Dunn", 'N'), contact("C200", "Eve Eden", 'Y'),
                 contact("C200", "Fay Ford", 'N'), contact("C300", "Gus Gray", 'N')})
    insert(kFileCusA, r);

  keys({key::kF9});            // the first of C200's: Fay (key order: 'N' before 'Y')
  clear_field();
  type("Fay Fordham");
  keys({key::kF10});
  keys({key::kDown, key::kF7, key::kEnter});   // Eve goes
  keys({key::kEsc});
  contacts_window(ContactOwner::kCustomer, "C200");

  EXPECT_TRUE(seen("Eve Eden"));
  EXPECT_FALSE(seen("Dora Dunn"));
  EXPECT_FALSE(seen("Gus Gray"));
  std::vector<std::string> names;
  for (const auto& r : all<kContactLength>(kFileCusA)) names.push_back(G::caContact.get(r));
  EXPECT_EQ(names, (std::vector<std::string>{"Dora Dunn", "Fay Fordham", "Gus Gray"}));
}

// A file holding two defaults for one owner (as a conversion may leave
// it): a new default contact takes the mark from both.
TEST_F(Contacts, ANewDefaultClearsEveryOldDefaultOfTheOwner) {
  for (auto r : {contact("C200", "Hal Hill", 'Y'), contact("C200", "Ivy Ives", 'Y'),
                 contact("C300", "Jo Jones", 'Y')})
    insert(kFileCusA, r);
  add("Kim King", "Capital City", true);
  keys({key::kEsc});
  contacts_window(ContactOwner::kCustomer, "C200");

  std::vector<std::string> defaults;
  for (const auto& r : all<kContactLength>(kFileCusA))
    if (G::cDefault.get(r) == 'Y') defaults.push_back(G::caContact.get(r));
  EXPECT_EQ(defaults, (std::vector<std::string>{"Kim King", "Jo Jones"}));   // key order
}

}  // namespace
