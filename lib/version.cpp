// Version texts of the system.
