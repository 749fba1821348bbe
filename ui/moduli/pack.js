// Sound packs: the packs sheet, its catalogue and downloads.
