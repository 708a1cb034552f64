// Edit > Defaults: the company-wide settings records of the General file,
// one small screen each (Company Identification, Periods, Last Numbers,
// Costing Method, Statement Messages, Default LookUps, Open Next Year,
// Forms Setup), Billing > Sales Analysis, and the work station's and the
// company's own settings (Monitor Colors, PrinTers, PassWords/Control).
//
// A screen reads its record when it starts, without a lock, and its F10
// merges what the user changed into the record as stored now
// (merge_setting_record, lib/general.h): the Interface record's document
// counters, which other stations advance meanwhile, are never written back.
// Each menu entry answers 29004.
#pragma once

int defaults_company();            // Company Identification
int defaults_periods();            // Periods
int defaults_last_numbers();       // Last Numbers
int defaults_costing();            // Costing Method
int defaults_statement_messages(); // Statement Messages
int defaults_lookups();            // Default LookUps
int defaults_open_next_year();     // Open Next Year
int defaults_forms();              // Forms Setup
int billing_sales_analysis();      // Transactions > Billing > Sales Analysis
int defaults_colours();            // Monitor Colors
int defaults_printers();           // PrinTers
int defaults_passwords();          // PassWords/Control

// The Periods screen on its own (a new company's conversion asks for the
// periods before it goes on): true when the periods were saved.
bool edit_periods();
