echo off
cls
echo      You MUST start setup from the beginning
echo      carefully following each of the instructions
echo      for your Personal Computer system.
