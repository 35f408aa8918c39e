echo off
cls
echo WARNING !!!  DO NOT PRESS Ctrl+Brk WHILE LOADING.
echo              Pressing Ctrl+Brk while loading
echo              may cause the ZOR Program to FAIL.
 set ZOR=
set sonak=
cd\sonak
if not exist sonab01.mod goto cantfind
if not exist sonab02.mod goto cantfind
if not exist sonab03.mod goto cantfind
if not exist sonab04.mod goto cantfind
if not exist sonab05.mod goto cantfind
if not exist sonab06.mod goto cantfind
if not exist sonab07.mod goto cantfind
if not exist sonab08.mod goto cantfind
if not exist sonab09.mod goto cantfind
if not exist sonab10.mod goto cantfind
if not exist sonakern.com goto cantfind
sonakern /r
sonakern /o 1 3 10
cd\
if not exist ZORPROG.EXE goto notfound
ZORprog
goto end
:notfound
cls
echo ERROR - Could not find ZORPROG.EXE on ZOR Program diskette.
echo         ZOR Program CAN NOT continue.
goto end
:cantfind
cls
echo ERROR - Could not find SONX file(s) in SONAK subdirectory.
echo         ZOR Program CAN NOT continue.
:end
cd\
echo on
