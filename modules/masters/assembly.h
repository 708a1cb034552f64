// PerioDic > Inventory > Assembly Adjustment: a component inserted into,
// deleted from or replaced in every assembly whose item number lies in a
// range (the component records of Tlv4Assm.db, components.h). A
// component already there with another quantity is changed only after
// the confirmation window's Yes; a product another station holds is
// passed over and reported at the end. There is no transaction around
// the run: each assembly's change stands by itself.
#pragma once

// The menu entry. Refused (message 713) while Tlv4AsTD.db holds an
// assembly transaction. 29004.
int assembly_adjustment();
