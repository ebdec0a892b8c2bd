/* VARS.H: what every source of the BBS sees */
char *get_stringx(int,int);
