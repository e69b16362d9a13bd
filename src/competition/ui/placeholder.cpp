// The competition windows live in this folder.
