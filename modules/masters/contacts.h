// The contacts window: the contacts and addresses of one owner (the
// company, a customer or a vendor) in the contact files Tlv4GnrA.db,
// Tlv4CusA.db and Tlv4VenA.db (layout: lib/general.h). A lookup of the
// owner's contacts: F8 adds one, F9 (or Enter) changes the highlighted
// one, F7 deletes it; one of them may be the owner's default contact.
//
//   contacts_window(ContactOwner::kCustomer, customer_number);   // Shift-F5
//   contacts_window(ContactOwner::kCompany);                     // the company's own
#pragma once
#include <string_view>

enum class ContactOwner { kCompany, kCustomer, kVendor };

// Opens the owner's contact file, runs the window until Esc and closes the
// file again (an open error is shown). The company's contacts are those of
// the owner "Company" (kCompanyContactOwner); a customer's or vendor's are
// those of its number. An empty number for a customer or vendor lists the
// contacts of every owner.
void contacts_window(ContactOwner owner, std::string_view number = {});
