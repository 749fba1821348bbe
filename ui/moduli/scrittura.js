// The write flow: the plan shown before writing, the write itself with its
// progress, and the backups sheet.
