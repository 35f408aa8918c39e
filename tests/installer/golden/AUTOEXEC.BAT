date
time
