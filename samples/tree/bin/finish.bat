@echo off
rem Started by the [run] section after installation: leaves a mark beside
rem itself so that a test can see the run entry was carried out.
echo finished> "%~dp0finished.txt"
