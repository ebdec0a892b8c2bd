/* BBSUTL.C: string files and small helpers */
#include "vars.h"

void init_strings(void)
{
  set_strings_fn(4,languagedir,"MODS.STR",0);
  sysoplog("String file opened");
  pl("The string files are ready.");
}
