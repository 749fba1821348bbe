// Actions, menus and shortcuts: every command a user gives by name, from the
// native menu, the row context menu or the keyboard, reaches one function
// here.
