declare @i int
set @i = 1e300
print @i
